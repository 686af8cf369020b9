// Test host main: JUCE's message manager for the hosted plug-in, and throw-away application-data
// folders so that the loaded plug-in never reads or writes the real ones.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    char pattern[] = "/tmp/halvex-host-XXXXXX";
    const char* sandbox = mkdtemp (pattern);
    if (sandbox == nullptr)
        return 2;

    const juce::File sandboxFolder (sandbox);
    setenv ("XDG_CONFIG_HOME", sandboxFolder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_DIRS", sandboxFolder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    sandboxFolder.deleteRecursively();
    return result;
}
