#pragma once

#include <juce_core/juce_core.h>

namespace halvex
{
    // The maker's name: it names the settings and preset folders and stands in the credits.
    inline constexpr const char* makerName = "QUILLAX";
}

namespace halvex::platform
{
    // The per-user application-data folder: $XDG_CONFIG_HOME, or ~/.config when that is unset,
    // empty or not an absolute path. The folder is not created.
    juce::File getUserAppDataFolder();

    // The all-users application-data folder: the first entry of $XDG_DATA_DIRS, or
    // /usr/local/share when that is unset or its first entry is empty or relative. Not created.
    juce::File getCommonAppDataFolder();

    // True when the path names an existing folder (a plain file at the path gives false).
    bool isExistingFolder (const juce::File& folder);
}
