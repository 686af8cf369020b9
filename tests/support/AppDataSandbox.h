#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Points the application-data folders (XDG_CONFIG_HOME, XDG_DATA_DIRS) at a fresh folder under
// /tmp for the lifetime of the object, so that a processor built by a test or benchmark never
// reads or writes the real settings and presets. The folder is deleted at the end.
class AppDataSandbox
{
public:
    explicit AppDataSandbox (const char* prefix)
    {
        auto pattern = juce::String ("/tmp/") + prefix + "-XXXXXX";
        juce::HeapBlock<char> path (pattern.getNumBytesAsUTF8() + 1, true);
        pattern.copyToUTF8 (path.get(), pattern.getNumBytesAsUTF8() + 1);

        if (mkdtemp (path.get()) == nullptr)
            return;

        folder = juce::File (path.get());
        setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_DIRS", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    }

    ~AppDataSandbox()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    bool isReady() const { return folder != juce::File(); }

private:
    juce::File folder;
};
