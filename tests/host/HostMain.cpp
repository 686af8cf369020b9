// Test host main: JUCE's message manager for the hosted plug-in, and throw-away application-data
// folders so that the loaded plug-in never reads or writes the real ones.
#include "ScopedAppDataFolders.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#if defined (__SANITIZE_ADDRESS__)
 #include <dlfcn.h>
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    ScopedAppDataFolders sandbox ("halvex-host");
    if (! sandbox.isReady())
        return 2;

#if defined (__SANITIZE_ADDRESS__)
    // LeakSanitizer (GCC 12) crashes at exit while scanning the thread-local storage of a library
    // that was unloaded, as JUCE unloads the plug-in after its last instance: keep it loaded
    // for the whole run, as many hosts do.
    if (dlopen (HALVEX_VST3_LIBRARY, RTLD_NOW | RTLD_NODELETE) == nullptr)
        return 2;
#endif

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
