#pragma once

#include <juce_core/juce_core.h>

#include "HalvexAudioProcessor.h"
#include "PresetLibrary.h"
#include "ScopedAppDataFolders.h"

namespace halvex::test
{
// A preset with fresh values but for its name and decay.
inline Preset named (const juce::String& name, float decay = 2.7f)
{
    Preset preset;
    preset.name = name;
    preset.decay = decay;
    return preset;
}

// A parameter's live value in its own units.
inline float liveValue (HalvexAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// Fresh application-data folders for one preset test; a second, real data folder stands behind
// the first so that only the first entry of XDG_DATA_DIRS counts. The preset folders are not
// created.
class ScopedPresetFolders : public ScopedAppDataFolders
{
public:
    ScopedPresetFolders() : ScopedAppDataFolders ("halvex-presets", ":/usr/share") {}

    juce::File sharedFolder() const { return getSharedPresetFolder(); }
    juce::File userFolder() const   { return getUserPresetFolder(); }

    // Writes a file, creating its folder.
    static juce::File writeFile (const juce::File& folder, const juce::String& fileName, const juce::String& text)
    {
        folder.createDirectory();
        const auto file = folder.getChildFile (fileName);
        file.replaceWithText (text);
        return file;
    }

    // A minimal preset file with the given attributes text, e.g. R"(name="A" decay="3")".
    static juce::File writePreset (const juce::File& folder, const juce::String& fileName, const juce::String& attributes)
    {
        return writeFile (folder, fileName, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HalvexPreset " + attributes + "/>\n");
    }

    // Makes the shared folder exist but refuse the write probe: a folder with content stands
    // where the probe file would go (tests run as root, so permissions cannot refuse it).
    void makeSharedFolderUnwritable() const
    {
        writeFile (sharedFolder().getChildFile (".halvex_write_test"), "blocker", "x");
    }
};
}

