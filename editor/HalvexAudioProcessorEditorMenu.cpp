#include "HalvexAudioProcessorEditor.h"

juce::PopupMenu HalvexAudioProcessorEditor::buildPresetMenu()
{
    return {};
}

void HalvexAudioProcessorEditor::showPresetMenu()
{
}

void HalvexAudioProcessorEditor::handlePresetMenuResult (int)
{
}

void HalvexAudioProcessorEditor::showSavePresetDialog()
{
}

void HalvexAudioProcessorEditor::handleSavePresetResult (int, const juce::String&)
{
}
