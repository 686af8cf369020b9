#pragma once

// Test helper: points both application-data folders at a fresh temporary folder for one test and
// restores the previous values afterwards. The preset folders under it are not created.
#include <juce_core/juce_core.h>

#include "PresetLibrary.h"

#include <cstdlib>

namespace halvex::test
{
class ScopedPresetFolders
{
public:
    ScopedPresetFolders()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("halvex-presets-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false)),
          oldConfig (read ("XDG_CONFIG_HOME")),
          oldData (read ("XDG_DATA_DIRS"))
    {
        root.createDirectory();
        setenv ("XDG_CONFIG_HOME", root.getChildFile ("user").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_DIRS", (root.getChildFile ("common").getFullPathName() + ":/usr/share").toRawUTF8(), 1);
    }

    ~ScopedPresetFolders()
    {
        setenv ("XDG_CONFIG_HOME", oldConfig.toRawUTF8(), 1);
        setenv ("XDG_DATA_DIRS", oldData.toRawUTF8(), 1);
        root.deleteRecursively();
    }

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

    const juce::File root;

private:
    static juce::String read (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    const juce::String oldConfig, oldData;
};
}
