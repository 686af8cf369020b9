// The editor's 100 ms tick: hover help for the control under the pointer, then the notices of
// the update check.
#include "HalvexAudioProcessorEditor.h"

#include "PanelClock.h"

#include <cmath>

namespace
{
    constexpr juce::uint32 hoverDwellMs = 1200;
    constexpr int helpOnSetting = 1;

    juce::String updateAvailableNotice (const juce::String& version)
    {
        return "UPDATE AVAILABLE  V" + version + "  (see ABOUT)";
    }

    const HelpEntry* findHelpEntry (const std::vector<HelpEntry>& entries, const juce::Component* component)
    {
        for (const auto& entry : entries)
            if (entry.component == component)
                return &entry;

        return nullptr;
    }

    // The registered control under the pointer, or nullptr. Only the front-most component that
    // takes the point counts: a knob's corner outside its round face falls through to the panel.
    juce::Component* findHelpCandidate (HalvexAudioProcessorEditor& editor)
    {
        const auto* settings = editor.audioProcessor.apvts.getRawParameterValue ("settings");

        if (settings == nullptr || (int) std::lround (settings->load()) != helpOnSetting)
            return nullptr;

        // No help while a value is being typed, nor for a window that is hidden or minimised.
        if (! editor.isShowing() || editor.valueEditor.isVisible() || ! editor.isMouseOver (true))
            return nullptr;

        const auto position = editor.getMouseXYRelative();

        if (! editor.getLocalBounds().contains (position))
            return nullptr;

        auto* under = editor.getComponentAt (position);
        return findHelpEntry (editor.helpEntries, under) != nullptr ? under : nullptr;
    }
}

void HalvexAudioProcessorEditor::timerCallback()
{
    // Hover help. The dwell restarts whenever the control under the pointer changes, also
    // on leaving and coming back; it is over once its deadline has passed, across the wrap too.
    auto* candidate = findHelpCandidate (*this);
    const auto now = halvex::clock::getMillisecondCounter();

    if (candidate != hoveredComponent)
    {
        hoveredComponent = candidate;
        hoverStartMs = now;
    }

    juce::String help;

    if (hoveredComponent != nullptr
        && halvex::clock::millisecondsLeft (hoverStartMs + hoverDwellMs, hoverDwellMs, now) == 0)
        if (const auto* entry = findHelpEntry (helpEntries, hoveredComponent))
            help = entry->text;

    // Handed over on every tick, empty included: an empty text lets a showing box fade out.
    scopeDisplay.setHelpText (help);

    // Update notices, from a copy taken under the checker's lock.
    const auto update = audioProcessor.updateChecker.getResult();

    if (awaitingManualCheck && update.resultSequence != manualCheckSequence)
    {
        // Any finished check answers the manual one, and its answer is always reported.
        awaitingManualCheck = false;
        updateNoticeShown = update.updateAvailable;

        if (update.lastCheckFailed)
            scopeDisplay.showMessage ("UPDATE CHECK FAILED  (offline?)");
        else if (update.updateAvailable)
            scopeDisplay.showMessage (updateAvailableNotice (update.latestVersion));
        else
            scopeDisplay.showMessage (juce::String ("UP TO DATE  V") + UpdateChecker::productVersion);
    }
    else if (! updateNoticeShown && update.updateAvailable)
    {
        updateNoticeShown = true;
        scopeDisplay.showMessage (updateAvailableNotice (update.latestVersion));
    }
}
