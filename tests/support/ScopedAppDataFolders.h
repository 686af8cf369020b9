#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

// Points the application-data folders at a fresh folder under /tmp for the lifetime of the
// object: XDG_CONFIG_HOME at <root>/user, XDG_DATA_DIRS at <root>/common (followed by any extra
// entries given). Processors built meanwhile never read or write the real settings and presets.
// The previous values come back and the folder is deleted at the end. Each object gets a unique
// folder, so tests running in parallel processes never share one.
class ScopedAppDataFolders
{
public:
    explicit ScopedAppDataFolders (const char* prefix = "halvex-test", const juce::String& extraDataDirs = {})
        : oldConfig (read ("XDG_CONFIG_HOME")), oldData (read ("XDG_DATA_DIRS"))
    {
        auto pattern = juce::String ("/tmp/") + prefix + "-XXXXXX";
        juce::HeapBlock<char> path (pattern.getNumBytesAsUTF8() + 1, true);
        pattern.copyToUTF8 (path.get(), pattern.getNumBytesAsUTF8() + 1);

        if (mkdtemp (path.get()) == nullptr)
            return;

        root = juce::File (path.get());
        setenv ("XDG_CONFIG_HOME", userAppData().getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_DIRS", (commonAppData().getFullPathName() + extraDataDirs).toRawUTF8(), 1);
    }

    ~ScopedAppDataFolders()
    {
        restore ("XDG_CONFIG_HOME", oldConfig);
        restore ("XDG_DATA_DIRS", oldData);

        if (isReady())
            root.deleteRecursively();
    }

    ScopedAppDataFolders (const ScopedAppDataFolders&) = delete;
    ScopedAppDataFolders& operator= (const ScopedAppDataFolders&) = delete;

    bool isReady() const { return root != juce::File(); }

    juce::File userAppData() const   { return root.getChildFile ("user"); }
    juce::File commonAppData() const { return root.getChildFile ("common"); }

    juce::File root;

private:
    static std::optional<juce::String> read (const char* name)
    {
        if (const char* value = std::getenv (name))
            return juce::String::fromUTF8 (value);

        return std::nullopt;
    }

    static void restore (const char* name, const std::optional<juce::String>& value)
    {
        if (value.has_value())
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    const std::optional<juce::String> oldConfig, oldData;
};
