// What the levers, keys, the power parameter and the display report back to the panel.
#include "HalvexAudioProcessorEditor.h"

#include <cmath>

namespace
{

const juce::StringArray engineNames { "ROOM", "HALL", "PLATE", "SPRING" };
const juce::StringArray viewNames { "DECAY", "WAVE", "X-Y" };
const juce::StringArray settingsMessages { "HELP  OFF", "HELP  ON", "ABOUT" };

const juce::String& nameAt (const juce::StringArray& names, int index)
{
    return names.getReference (juce::jlimit (0, names.size() - 1, index));
}

} // namespace

// The levers have already set their parameters; they only report.
void HalvexAudioProcessorEditor::handleModeChange (int stop)
{
    scopeDisplay.showMessage ("MODE  " + nameAt (engineNames, stop));
}

void HalvexAudioProcessorEditor::handleScaleChange (int stop)
{
    scopeDisplay.showMessage (stop != 0 ? "SCALE  dB" : "SCALE  LIN");
}

void HalvexAudioProcessorEditor::handleViewChange (int stop)
{
    scopeDisplay.showMessage ("VIEW  " + nameAt (viewNames, stop));
}

void HalvexAudioProcessorEditor::handleSettingsChange (int stop)
{
    scopeDisplay.showMessage (nameAt (settingsMessages, stop));
}

void HalvexAudioProcessorEditor::handlePowerClick()
{
    // One host gesture; the attachment calls handlePowerChanged before this returns.
    powerAttachment.setValueAsCompleteGesture (powerOn ? 0.0f : 1.0f);
    scopeDisplay.showMessage (powerOn ? "POWER  ON" : "POWER  OFF");
}

void HalvexAudioProcessorEditor::handleResetClick()
{
    audioProcessor.resetToDefaults();
    scopeDisplay.showMessage ("RESET");
}

void HalvexAudioProcessorEditor::handleAbClick()
{
    audioProcessor.toggleAB();

    const auto slot = audioProcessor.abActive.load();
    if (abIndicator.activeSlot != slot)
    {
        abIndicator.activeSlot = slot;
        abIndicator.repaint();
    }

    scopeDisplay.showMessage (slot == 1 ? "A/B  >  B" : "A/B  >  A");
}

// The display flashes its preset line by itself when the preset changes.
void HalvexAudioProcessorEditor::handlePresetPrevClick()
{
    audioProcessor.stepPreset (-1);
}

void HalvexAudioProcessorEditor::handlePresetNextClick()
{
    audioProcessor.stepPreset (1);
}

void HalvexAudioProcessorEditor::handlePowerChanged (float value)
{
    powerOn = value > 0.5f;

    if (powerLed.on != powerOn)
    {
        powerLed.on = powerOn;
        powerLed.repaint();
    }

    if (powerKey.lit != powerOn)
    {
        powerKey.lit = powerOn;
        powerKey.repaint();
    }
}

// The glass follows the display's eased level, so the screen fades while lamp and key switch at once.
void HalvexAudioProcessorEditor::handlePowerLevel (float level)
{
    screenTint.setLevel (level);
}

void HalvexAudioProcessorEditor::handleZoomChange()
{
    if (! zoomKnob.isMouseOverOrDragging())
        return;

    // A change from the host reaches the knob before the raw value that the display reads, so
    // the caption would still describe the old zoom: show it once that value has caught up.
    const auto rawZoom = audioProcessor.apvts.getRawParameterValue ("zoom")->load();
    if (std::abs (rawZoom - (float) zoomKnob.getValue()) > 1.0e-6f)
    {
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<HalvexAudioProcessorEditor> (this)]
        {
            if (safeThis != nullptr)
                safeThis->scopeDisplay.showMessage (safeThis->scopeDisplay.getZoomCaption());
        });
        return;
    }

    scopeDisplay.showMessage (scopeDisplay.getZoomCaption());
}
