// One main for every JUCE-side test: JUCE's message manager and GUI singletons live for the
// whole run, as they do in the plug-in and the standalone program.
#include "ScopedAppDataFolders.h"
#include "ShellLauncher.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Every processor reads its settings file and scans the preset folders when it is built.
    // Point the application-data folders at a throw-away place so that no test ever touches the
    // real ones; tests that need their own folders make their own on top.
    ScopedAppDataFolders sandbox ("halvex-test");
    if (! sandbox.isReady())
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;

    // No test may start a file browser or a web browser: by default the launcher does nothing;
    // tests that check what would be opened install a recording one of their own.
    halvex::platform::ScopedShellLauncher quietShell ({ [] (const juce::File&) {}, [] (const juce::String&) {} });
    return RUN_ALL_TESTS();
}
