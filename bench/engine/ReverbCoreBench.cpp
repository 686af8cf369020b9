// Speed of the wet-signal path: ReverbCore::process in 256-sample blocks at 48 kHz stereo.
// The "realtime" counter is seconds of audio rendered per second of CPU time.
#include "ReverbCore.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
const char* const modeNames[] { "Room", "Hall", "Plate", "Spring" };

/** Flush-to-zero and denormals-are-zero, as the audio callback runs. */
void setDenormalFlushing()
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
}

struct Fixture
{
    halvex::ReverbCore core;
    std::vector<float> inL, inR, outL, outR;

    explicit Fixture (int mode)
        : inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize)
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

        for (int i = 0; i < blockSize; ++i)
        {
            inL[(size_t) i] = dist (rng);
            inR[(size_t) i] = dist (rng);
        }

        setTargets (mode);
        core.sampleRate = (float) rate;
        core.prepare (rate);
    }

    void setTargets (int mode)
    {
        core.setTargets ((float) mode, 2.5f, 20.0f, 1.0f, 12000.0f, 20.0f, 100.0f);
    }

    void processBlock()
    {
        core.process (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }
};

void reportRealtime (benchmark::State& state)
{
    const double audioSeconds = (double) state.iterations() * blockSize / rate;
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

void steadyMode (benchmark::State& state)
{
    setDenormalFlushing();
    const int mode = (int) state.range (0);
    Fixture f (mode);

    for (int i = 0; i < 400; ++i) // past the start-up fades into the steady state
        f.processBlock();

    for (auto _ : state)
        f.processBlock();

    state.SetLabel (modeNames[mode]);
    reportRealtime (state);
}

void modeSwitch (benchmark::State& state)
{
    setDenormalFlushing();
    const int from = (int) state.range (0), to = (int) state.range (1);
    Fixture f (from);

    for (int i = 0; i < 400; ++i)
        f.processBlock();

    // Toggle the mode every 200 blocks (1.07 s): the engine fading out is still above the
    // skip threshold then, so both engines run in every measured block.
    int blocksSinceSwitch = 200;
    int current = from;

    for (auto _ : state)
    {
        if (++blocksSinceSwitch >= 200)
        {
            current = current == from ? to : from;
            f.setTargets (current);
            blocksSinceSwitch = 0;
        }

        f.processBlock();
    }

    state.SetLabel (std::string (modeNames[from]) + "<->" + modeNames[to]);
    reportRealtime (state);
}
} // namespace

BENCHMARK (steadyMode)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (modeSwitch)
    ->Args ({ 0, 1 })->Args ({ 0, 2 })->Args ({ 0, 3 })
    ->Args ({ 1, 2 })->Args ({ 1, 3 })->Args ({ 2, 3 })
    ->Unit (benchmark::kMicrosecond);
