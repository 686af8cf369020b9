// A bad input sample from another plug-in must neither silence the reverb nor reach the host,
// and the guards against it must leave every finite signal exactly as it was.
#include "BadInputRecovery.h"
#include "HalvexAudioProcessor.h"
#include "RealtimeSafetyCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace
{
using bad_input::Fault;

void setParameter (HalvexAudioProcessor& processor, const char* id, float realValue)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (realValue));
}

// FNV-1a over the bit patterns of the samples.
struct BitHash
{
    juce::uint64 value = 14695981039346656037ull;

    void add (const float* samples, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            for (int b = 0; b < 4; ++b)
            {
                value ^= (bits >> (8 * b)) & 0xFF;
                value *= 1099511628211ull;
            }
        }
    }
};

// Renders a fixed programme through every space, with parameter moves, power fades, a space
// change and odd block sizes, and hashes the output, the trace rings and the envelope FIFO.
juce::uint64 renderFixedProgramme (int mode)
{
    auto processor = std::make_unique<HalvexAudioProcessor>();
    setParameter (*processor, "mode", (float) mode);
    setParameter (*processor, "predelay", 5.0f);
    setParameter (*processor, "wet", 50.0f);
    processor->prepareToPlay (48000.0, 512);

    BitHash hash;
    juce::Random random (100 + mode);
    juce::MidiBuffer midi;
    const int sizes[] = { 1000, 37, 512, 4096, 256, 1, 700, 2048 };

    for (int step = 0; step < 24; ++step)
    {
        if (step == 6)
            setParameter (*processor, "power", 0.0f);
        if (step == 9)
            setParameter (*processor, "power", 1.0f);
        if (step == 12)
        {
            setParameter (*processor, "wet", 100.0f);
            setParameter (*processor, "highcut", 4000.0f);
            setParameter (*processor, "width", 160.0f);
        }
        if (step == 16)
            setParameter (*processor, "mode", (float) ((mode + 1) % 4));

        // Mostly moderate noise, some louder blocks and one far beyond any real signal.
        const auto amplitude = step == 20 ? 1.0e15f : (step % 5 == 4 ? 8.0f : 0.5f);
        juce::AudioBuffer<float> buffer (2, sizes[step % 8]);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);

        processor->processBlock (buffer, midi);
        hash.add (buffer.getReadPointer (0), buffer.getNumSamples());
        hash.add (buffer.getReadPointer (1), buffer.getNumSamples());

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                EXPECT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }

    hash.add (processor->scopeIn, HalvexAudioProcessor::scopeRingSize);
    hash.add (processor->scopeWetL, HalvexAudioProcessor::scopeRingSize);
    hash.add (processor->scopeWetR, HalvexAudioProcessor::scopeRingSize);
    hash.add (&processor->envelopeFifo[0].in, 2 * HalvexAudioProcessor::envelopeFifoSize);
    return hash.value;
}

// Recorded with the processor as it was before the guards against bad input existed. An
// intended change of the sound changes these; print the new values and record them again.
TEST (ProcessorFiniteInput, RendersBitForBitAsRecorded)
{
    const juce::uint64 recorded[] = { 0xb5fb66aef2c09e3eull, 0xf88de8eb57c8ce9full, 0x95bf0f3a8cebeaabull, 0x95e32b57a31b50cfull };

    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ (renderFixedProgramme (mode), recorded[mode])
            << bad_input::modeName (mode) << ": 0x" << std::hex << renderFixedProgramme (mode) << "ull";
}
}

namespace
{
// What a processor that never met a bad sample measures, per space (computed once).
const bad_input::Measurement& freshMeasurement (int mode)
{
    static std::optional<bad_input::Measurement> fresh[4];
    if (! fresh[mode].has_value())
    {
        HalvexAudioProcessor processor;
        fresh[mode] = bad_input::play (processor, mode, Fault::none);
    }
    return *fresh[mode];
}

class ProcessorRecoversFromBadInput : public ::testing::TestWithParam<bad_input::Case> {};

TEST_P (ProcessorRecoversFromBadInput, StaysFiniteAndSoundsLikeAFreshInstance)
{
    const auto [mode, fault] = GetParam();
    const auto& fresh = freshMeasurement (mode);
    ASSERT_EQ (fresh.firstNonFiniteBlock, -1);
    ASSERT_GT (fresh.noiseRms, 0.0);
    ASSERT_GT (fresh.t30Seconds, 0.5);

    HalvexAudioProcessor processor;
    const auto hit = bad_input::play (processor, mode, fault);

    EXPECT_EQ (hit.firstNonFiniteBlock, -1);
    EXPECT_NEAR (hit.noiseRms / fresh.noiseRms, 1.0, 0.03) << hit.noiseRms << " vs " << fresh.noiseRms;
    EXPECT_NEAR (hit.t30Seconds / fresh.t30Seconds, 1.0, 0.03) << hit.t30Seconds << " s vs " << fresh.t30Seconds << " s";
}

INSTANTIATE_TEST_SUITE_P (EverySpaceAndFault, ProcessorRecoversFromBadInput, ::testing::ValuesIn (bad_input::allCases()),
                          [] (const auto& info) { return ::testing::PrintToString (info.param); });
}
