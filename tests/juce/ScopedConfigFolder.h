#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Points the per-user application-data folder at a fresh folder of its own for one test and
// puts the previous setting back afterwards. ctest runs cases in parallel processes, so every
// instance gets a unique folder.
class ScopedConfigFolder
{
public:
    ScopedConfigFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("halvex-config-" + juce::String::toHexString (juce::Random().nextInt64()), "", false))
    {
        folder.createDirectory();

        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
        {
            hadPrevious = true;
            previous = old;
        }

        setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedConfigFolder()
    {
        if (hadPrevious)
            setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");

        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept { return folder; }

    juce::File getSettingsFile() const
    {
        return folder.getChildFile ("QUILLAX").getChildFile ("Halvex").getChildFile ("settings.json");
    }

    void writeSettings (const juce::String& text) const
    {
        const auto file = getSettingsFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }

private:
    juce::File folder;
    juce::String previous;
    bool hadPrevious = false;
};
