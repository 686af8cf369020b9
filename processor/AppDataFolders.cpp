#include "AppDataFolders.h"

#include <cstdlib>

namespace halvex::platform
{
namespace
{
    juce::String readEnvironment (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    // The XDG rules ignore relative paths; so do we. "~" counts as relative there (no shell
    // expands it), though JUCE's own test would take it as the home folder.
    bool isUsablePath (const juce::String& path)
    {
        return path.startsWithChar ('/');
    }
}

juce::File getUserAppDataFolder()
{
    const auto configHome = readEnvironment ("XDG_CONFIG_HOME");

    if (isUsablePath (configHome))
        return juce::File (configHome);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}

juce::File getCommonAppDataFolder()
{
    const auto dataDirs = readEnvironment ("XDG_DATA_DIRS");
    const auto first = dataDirs.upToFirstOccurrenceOf (":", false, false);

    if (isUsablePath (first))
        return juce::File (first);

    return juce::File ("/usr/local/share");
}

bool isExistingFolder (const juce::File& folder)
{
    return folder.isDirectory();
}
}
