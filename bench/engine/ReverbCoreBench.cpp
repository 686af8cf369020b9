// Speed of the wet-signal path: ReverbCore::process in 256-sample blocks at 48 kHz stereo.
// The "realtime" counter is seconds of audio rendered per second of CPU time. The last
// argument picks the build of the engines' inner loops: 0 the x86-64 baseline, 1 AVX2
// (skipped where the processor lacks it).
#include "InstructionSet.h"
#include "ReverbCore.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
const char* const modeNames[] { "Room", "Hall", "Plate", "Spring" };

constexpr unsigned flushBits = 0x8040; // flush-to-zero and denormals-are-zero

/** Flush-to-zero and denormals-are-zero, as the audio callback runs. */
void setDenormalFlushing (bool on = true)
{
    _mm_setcsr (on ? (_mm_getcsr() | flushBits) : (_mm_getcsr() & ~flushBits));
}

/** Switches to the build that the benchmark's last argument names; false (and the benchmark
    is skipped) when the processor lacks it. */
bool useInstructionSet (benchmark::State& state, int argument)
{
    const auto set = state.range (argument) == 0 ? halvex::InstructionSet::baseline : halvex::InstructionSet::avx2;

    if (! halvex::setInstructionSet (set))
    {
        state.SkipWithError ("this processor has no AVX2");
        return false;
    }

    return true;
}

const char* instructionSetName (benchmark::State& state, int argument)
{
    return state.range (argument) == 0 ? " baseline" : " AVX2";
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

    if (! useInstructionSet (state, 1))
        return;

    const int mode = (int) state.range (0);
    Fixture f (mode);

    for (int i = 0; i < 400; ++i) // past the start-up fades into the steady state
        f.processBlock();

    for (auto _ : state)
        f.processBlock();

    state.SetLabel (std::string (modeNames[mode]) + instructionSetName (state, 1));
    reportRealtime (state);
}

void modeSwitch (benchmark::State& state)
{
    setDenormalFlushing();

    if (! useInstructionSet (state, 2))
        return;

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

    state.SetLabel (std::string (modeNames[from]) + "<->" + modeNames[to] + instructionSetName (state, 2));
    reportRealtime (state);
}
/** Time for the minute of silence after a loud burst, while the tail decays through the
    range of denormal numbers to zero, with the audio callback's flush-to-zero (argument 1 = 1)
    and without it (0). usPerBlock compares with steadyMode's time per block of signal. */
void silenceAfterTail (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const bool flushToZero = state.range (1) != 0;
    setDenormalFlushing (flushToZero);

    if (! halvex::setInstructionSet (halvex::InstructionSet::avx2)) // the build chosen at run time
        halvex::setInstructionSet (halvex::InstructionSet::baseline);

    Fixture f (mode);
    const std::vector<float> loudL = f.inL, loudR = f.inR;
    constexpr int burstBlocks = (int) (rate / blockSize);        // one second
    constexpr int silentBlocks = (int) (60.0 * rate / blockSize); // one minute

    double perBlock = 0.0; // microseconds per silent block, summed over the iterations

    for (auto _ : state)
    {
        f.core.prepare (rate);

        for (int i = 0; i < blockSize; ++i)
        {
            f.inL[(size_t) i] = loudL[(size_t) i] * 4.0f;
            f.inR[(size_t) i] = loudR[(size_t) i] * 4.0f;
        }

        for (int b = 0; b < burstBlocks; ++b)
            f.processBlock();

        std::fill (f.inL.begin(), f.inL.end(), 0.0f);
        std::fill (f.inR.begin(), f.inR.end(), 0.0f);

        const auto start = std::chrono::steady_clock::now();

        for (int b = 0; b < silentBlocks; ++b)
            f.processBlock();

        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (elapsed.count());
        perBlock += elapsed.count() / silentBlocks * 1.0e6;
    }

    state.counters["usPerBlock"] = benchmark::Counter (perBlock, benchmark::Counter::kAvgIterations);

    setDenormalFlushing();
    state.SetLabel (std::string (modeNames[mode]) + (flushToZero ? " flush-to-zero" : " no flush-to-zero"));
}
} // namespace

BENCHMARK (steadyMode)->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (modeSwitch)
    ->Args ({ 0, 1, 0 })->Args ({ 0, 2, 0 })->Args ({ 0, 3, 0 })
    ->Args ({ 1, 2, 0 })->Args ({ 1, 3, 0 })->Args ({ 2, 3, 0 })
    ->Args ({ 0, 1, 1 })->Args ({ 0, 2, 1 })->Args ({ 0, 3, 1 })
    ->Args ({ 1, 2, 1 })->Args ({ 1, 3, 1 })->Args ({ 2, 3, 1 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (silenceAfterTail)->ArgsProduct ({ { 0, 1, 2, 3 }, { 1, 0 } })->UseManualTime()->Unit (benchmark::kMillisecond);
