// processBlock speed per mode at 48 kHz stereo in 512-sample blocks, against JUCE's
// juce::dsp::Reverb (Freeverb) on the same input blocks.
//   xRealtime:  seconds of audio processed per second of wall time
//   vsFreeverb: time per block relative to Freeverb's, measured in the same run
#include "BenchSettings.h"
#include "HalvexAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

using namespace halvex::bench;

namespace
{
// 64 blocks of 512 samples make 32768 samples per channel; block indices wrap at 64, so the input
// repeats every 64 blocks.
constexpr int distinctBlocks = 64;

// The same noise blocks feed every contender.
const juce::AudioBuffer<float>& inputBlocks()
{
    // Built once, on the first call, with a fixed seed, so every contender in every run gets the
    // same noise, in [-0.5, 0.5).
    static const auto buffer = []
    {
        juce::AudioBuffer<float> b (2, blockSize * distinctBlocks);
        juce::Random random (42);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.5f);
        return b;
    }();
    return buffer;
}

// Copies block index % 64 into both channels of work; for example, index 70 reads block 6, samples
// 3072 to 3583.
void loadBlock (juce::AudioBuffer<float>& work, int index)
{
    const auto& input = inputBlocks();
    for (int c = 0; c < 2; ++c)
        work.copyFrom (c, 0, input, c, (index % distinctBlocks) * blockSize, blockSize);
}

struct Freeverb
{
    juce::dsp::Reverb reverb;
    juce::AudioBuffer<float> work { 2, blockSize };
    int index = 0;

    Freeverb()
    {
        reverb.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        juce::dsp::Reverb::Parameters parameters;
        parameters.roomSize = 0.8f;
        parameters.wetLevel = 0.3f;
        parameters.dryLevel = 0.7f;
        reverb.setParameters (parameters);
    }

    // Fresh input is loaded before each block because processing is in place, so the reverb never
    // runs on its own previous output; reading one output sample through DoNotOptimize keeps the
    // work from being optimised away.
    void processOneBlock()
    {
        loadBlock (work, index++);
        juce::dsp::AudioBlock<float> block (work);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (work.getReadPointer (0)[0]);
    }
};

struct Processor
{
    std::unique_ptr<HalvexAudioProcessor> processor = std::make_unique<HalvexAudioProcessor>();
    juce::AudioBuffer<float> work { 2, blockSize };
    juce::MidiBuffer midi;
    int index = 0;

    // The mode is set before prepareToPlay, so preparation happens with the chosen mode already in
    // place.
    explicit Processor (int mode)
    {
        auto* p = processor->apvts.getParameter ("mode");
        p->setValueNotifyingHost (p->convertTo0to1 ((float) mode));
        processor->prepareToPlay (sampleRate, blockSize);
    }

    void processOneBlock()
    {
        loadBlock (work, index++);
        processor->processBlock (work, midi);
        benchmark::DoNotOptimize (work.getReadPointer (0)[0]);
    }
};

// Average wall time per block over the given count, including the copy in loadBlock, just as the
// timed loop in runBlocks includes it.
template <typename Contender>
double secondsPerBlock (Contender& contender, int blocks)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i)
        contender.processOneBlock();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / blocks;
}

// Freeverb's time per block, measured once per run: the median of five rounds of 2000 blocks,
// which like the benchmarks' own means includes the machine's ordinary interruptions.
double freeverbSecondsPerBlock()
{
    // Static, so the measurement runs on the first call only and every later benchmark divides by
    // the same figure; after sorting, rounds[2] is the median of the five rounds.
    static const double seconds = []
    {
        Freeverb freeverb;
        secondsPerBlock (freeverb, 500);  // warm up
        std::array<double, 5> rounds {};
        for (auto& round : rounds)
            round = secondsPerBlock (freeverb, 2000);
        std::sort (rounds.begin(), rounds.end());
        return rounds[rounds.size() / 2];
    }();
    return seconds;
}

// The 100 warm-up blocks run before the clock starts; the loop is also timed by hand, so
// vsFreeverb compares wall time per block on the same footing as freeverbSecondsPerBlock.
template <typename Contender>
void runBlocks (benchmark::State& state, Contender& contender)
{
    for (int i = 0; i < 100; ++i)  // warm up
        contender.processOneBlock();

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        contender.processOneBlock();
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    const auto blocks = (double) state.iterations();
    // Seconds of audio handled, which kIsRate divides by the measured time; for example, 1000
    // blocks hold 1000 × 512 / 48000 ≈ 10.67 s of audio.
    state.counters["xRealtime"] = benchmark::Counter (blocks * blockSize / sampleRate, benchmark::Counter::kIsRate);
    // Called after elapsed has been taken, so the one-time Freeverb measurement never enters this
    // benchmark's time; for example, 2 µs per block against Freeverb's 4 µs gives 0.5.
    state.counters["vsFreeverb"] = (elapsed / blocks) / freeverbSecondsPerBlock();
}

// Runs through the same runBlocks path, so its own vsFreeverb lands close to 1 and shows how much
// two measurements of the same thing differ.
void BM_Freeverb (benchmark::State& state)
{
    Freeverb freeverb;
    runBlocks (state, freeverb);
}

void BM_ProcessBlock (benchmark::State& state)
{
    static const char* const modeNames[] = { "ROOM", "HALL", "PLATE", "SPRING" };
    const auto mode = (int) state.range (0);
    state.SetLabel (modeNames[mode]);

    Processor processor (mode);
    runBlocks (state, processor);
}
}

BENCHMARK (BM_Freeverb)->UseRealTime()->Unit (benchmark::kMicrosecond);
// DenseRange gives modes 0 to 3, one run each; UseRealTime makes the reported times wall time,
// matching the steady_clock figures.
BENCHMARK (BM_ProcessBlock)->DenseRange (0, 3)->UseRealTime()->Unit (benchmark::kMicrosecond);
