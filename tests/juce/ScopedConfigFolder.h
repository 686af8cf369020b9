#pragma once

#include "ScopedAppDataFolders.h"

// Fresh application-data folders for one settings test, with the settings file's place in them.
class ScopedConfigFolder : public ScopedAppDataFolders
{
public:
    ScopedConfigFolder() : ScopedAppDataFolders ("halvex-config") { getFolder().createDirectory(); }

    // The per-user application-data folder (created; the settings folders below it are not).
    juce::File getFolder() const { return userAppData(); }

    juce::File getSettingsFile() const
    {
        return getFolder().getChildFile ("QUILLAX").getChildFile ("Halvex").getChildFile ("settings.json");
    }

    void writeSettings (const juce::String& text) const
    {
        const auto file = getSettingsFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }
};
