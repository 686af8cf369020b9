// One main for every processor-side benchmark: JUCE's singletons live for the whole run, as they
// do in the plug-in. Processors read their settings and preset folders when they are built, so
// the application-data folders point at a throw-away place, never the real ones.
#include "ScopedAppDataFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <benchmark/benchmark.h>

int main (int argc, char** argv)
{
    ScopedAppDataFolders sandbox ("halvex-bench");
    if (! sandbox.isReady())
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;

    ::benchmark::Initialize (&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
