// The preset menu behind a right click on either PRESET key, and the save dialog it opens.
#include "HalvexAudioProcessorEditor.h"

#include "AppDataFolders.h"
#include "PresetLibrary.h"
#include "ShellLauncher.h"

namespace
{
    // Fixed per item, whatever is shown: "Open installed presets folder" keeps 4 between 2 and 3.
    enum PresetMenuItem
    {
        savePresetItem = 1,
        openPresetsFolderItem = 2,
        reloadPresetsItem = 3,
        openInstalledPresetsFolderItem = 4,
        automaticCheckItem = 5,
        checkNowItem = 6
    };

    // The platform's file browser, for an existing folder only: on Linux JUCE would open the
    // parent of a folder that is missing, where the user asked for nothing of the kind.
    void revealExistingFolder (const juce::File& folder)
    {
        if (halvex::platform::isExistingFolder (folder))
            halvex::platform::revealFolder (folder);
    }

    // The installed presets have a folder item of their own only when new presets go elsewhere.
    // Finding the write folder probes the shared one, so it is asked only when that exists.
    bool hasSeparateInstalledFolder()
    {
        if (! halvex::platform::isExistingFolder (halvex::getSharedPresetFolder()))
            return false;

        return halvex::getSharedPresetFolder() != halvex::getPresetWriteFolder();
    }

    // Re-reads both folders and loads the current preset again by its name, so that changes
    // made to its file take effect. Returns the number of presets now in the list.
    int reloadPresets (HalvexAudioProcessor& processor)
    {
        const auto name = processor.presets.empty() ? juce::String()
                                                    : halvex::getPreset (processor.presets, processor.currentPresetIndex).name;
        halvex::PresetList rescanned;
        halvex::rescanPresets (rescanned);

        {
            // A host thread saving the plug-in state reads the list under this lock.
            const juce::ScopedLock lock (processor.stateLock);
            processor.presets.swap (rescanned);
        }

        // A preset that is gone leaves the current index and the parameters as they are.
        const auto index = halvex::findPresetByName (processor.presets, name);

        if (index >= 0)
            processor.loadPreset (index);

        return (int) processor.presets.size();
    }
}

juce::PopupMenu HalvexAudioProcessorEditor::buildPresetMenu()
{
    juce::PopupMenu menu;
    menu.addItem (savePresetItem, "Save current settings as preset...", true, false);
    menu.addItem (openPresetsFolderItem, "Open presets folder", true, false);

    if (hasSeparateInstalledFolder())
        menu.addItem (openInstalledPresetsFolderItem, "Open installed presets folder", true, false);

    menu.addItem (reloadPresetsItem, "Reload presets", true, false);
    menu.addSeparator();
    menu.addItem (automaticCheckItem, "Check for new versions automatically", true,
                  audioProcessor.updateChecker.checkForUpdates.load());
    menu.addItem (checkNowItem, "Check for new version now", true, false);
    return menu;
}

void HalvexAudioProcessorEditor::showPresetMenu()
{
    // The menu is not tied to the editor, so the host may close the window while it is open:
    // a late choice must then find no editor rather than a dangling one.
    juce::Component::SafePointer<HalvexAudioProcessorEditor> safeEditor (this);

    buildPresetMenu().showMenuAsync (juce::PopupMenu::Options(),
                                     juce::ModalCallbackFunction::create ([safeEditor] (int result)
                                     {
                                         if (auto* editor = safeEditor.getComponent())
                                             editor->handlePresetMenuResult (result);
                                     }));
}

void HalvexAudioProcessorEditor::handlePresetMenuResult (int result)
{
    auto& checker = audioProcessor.updateChecker;

    switch (result)
    {
        case savePresetItem:
            showSavePresetDialog();
            break;

        case openPresetsFolderItem:
        {
            // A failure to create it shows nothing: the folder then simply is not revealed.
            const auto folder = halvex::getPresetWriteFolder();
            folder.createDirectory();
            revealExistingFolder (folder);
            break;
        }

        case openInstalledPresetsFolderItem:
            revealExistingFolder (halvex::getSharedPresetFolder());
            break;

        case reloadPresetsItem:
            scopeDisplay.showMessage ("PRESETS RELOADED  (" + juce::String (reloadPresets (audioProcessor)) + ")");
            break;

        case automaticCheckItem:
            // Written at once; a file that cannot be written keeps the switch in memory anyway.
            checker.checkForUpdates = ! checker.checkForUpdates.load();
            checker.saveSettings();
            scopeDisplay.showMessage (checker.checkForUpdates.load() ? "UPDATE CHECK  ON" : "UPDATE CHECK  OFF");
            break;

        case checkNowItem:
            // A check already under way is not restarted: its answer serves (the timer reports it).
            manualCheckSequence = checker.getResult().resultSequence;
            awaitingManualCheck = true;

            if (! checker.isThreadRunning())
                checker.startThread();

            scopeDisplay.showMessage ("CHECKING FOR UPDATES...");
            break;

        default:
            break;
    }
}

void HalvexAudioProcessorEditor::showSavePresetDialog()
{
    // A window of its own, not a child of the editor: it may outlive the editor, which the host
    // can close while the dialog is open. The modal manager deletes it after the callback.
    auto* dialog = new juce::AlertWindow ("Save preset", "Preset name:", juce::MessageBoxIconType::NoIcon);
    dialog->addTextEditor ("name", "My preset", {}, false);
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<HalvexAudioProcessorEditor> safeEditor (this);

    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create ([safeEditor, dialog] (int result)
                             {
                                 // A closed editor saves nothing and shows nothing.
                                 if (auto* editor = safeEditor.getComponent())
                                     editor->handleSavePresetResult (result, dialog->getTextEditorContents ("name"));
                             }),
                             true);
}

void HalvexAudioProcessorEditor::handleSavePresetResult (int result, const juce::String& typedName)
{
    if (result != 1)
        return;

    const auto name = typedName.trim();

    if (name.isEmpty())
        return;

    juce::String error;

    if (audioProcessor.savePresetAs (name, error) >= 0)
        scopeDisplay.showMessage ("SAVED  " + name.toUpperCase());
    else
        scopeDisplay.showMessage ("SAVE FAILED  " + error);
}
