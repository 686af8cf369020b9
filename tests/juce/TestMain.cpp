// One main for every JUCE-side test: JUCE's message manager and GUI singletons live for the
// whole run, as they do in the plug-in and the standalone program.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Every processor reads its settings file and scans the preset folders when it is built.
    // Point the application-data folders at a throw-away place so that no test ever touches the
    // real ones; tests that need their own folders set these variables again.
    char pattern[] = "/tmp/halvex-test-XXXXXX";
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
