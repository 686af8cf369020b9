#pragma once

#include "Preset.h"

#include <vector>

namespace halvex
{
    using PresetList = std::vector<Preset>;

    // "QUILLAX/Halvex/Presets" under the all-users application-data folder (installed presets).
    juce::File getSharedPresetFolder();

    // The same path under the per-user application-data folder (user presets).
    juce::File getUserPresetFolder();

    // Where new presets go: the shared folder when it exists and a probe file can be written
    // into it, else the user folder. Neither folder is created.
    juce::File getPresetWriteFolder();

    // Appends the presets of one folder (not its subfolders), in file-name order ignoring case.
    // Files that cannot be read or are not presets are skipped.
    void loadPresetsFromFolder (PresetList& presets, const juce::File& folder, bool isUser);

    // Rebuilds the list: the shared folder's presets, then the user folder's; a single "Init"
    // record when both give none.
    void rescanPresets (PresetList& presets);

    // Writes the preset as a user preset into the write folder and rescans. Returns the index of
    // the last record with the saved name, or -1 with errorText set when the folder cannot be
    // created or the file cannot be written (the list is then left as it was).
    int savePreset (PresetList& presets, Preset preset, juce::String& errorText);

    // The record at the index clamped into the list. The list must not be empty.
    const Preset& getPreset (const PresetList& presets, int index);

    // Index of the first record with exactly this name (letter case matters), or -1.
    int findPresetByName (const PresetList& presets, const juce::String& name);
}
