// Test host main: JUCE's message manager for the hosted plug-in, and throw-away application-data
// folders so that the loaded plug-in never reads or writes the real ones.
#include "ScopedAppDataFolders.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    ScopedAppDataFolders sandbox ("halvex-host");
    if (! sandbox.isReady())
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
