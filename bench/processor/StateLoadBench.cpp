// Restoring a saved state, as a host does when it opens a project or switches programs: the
// block the processor itself writes, with both A/B slots filled.
#include "HalvexAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void loadSavedState (benchmark::State& state)
{
    HalvexAudioProcessor processor;
    processor.toggleAB();

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());

    state.counters["bytes"] = (double) block.getSize();
}
}

BENCHMARK (loadSavedState)->Unit (benchmark::kMicrosecond);
