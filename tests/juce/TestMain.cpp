// One main for every JUCE-side test: JUCE's message manager and GUI singletons live for the
// whole run, as they do in the plug-in and the standalone program.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
