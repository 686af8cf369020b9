// A bad input sample from another plug-in must neither silence the reverb nor reach the host,
// and the guards against it must leave every finite signal exactly as it was.
#include "BadInputRecovery.h"
#include "HalvexAudioProcessor.h"
#if HALVEX_REALTIME_COUNTING
 #include "RealtimeSafetyCounter.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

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
            add (samples[i]);
    }

    void add (const std::atomic<float>* samples, int count)
    {
        for (int i = 0; i < count; ++i)
            add (samples[i].load());
    }

    void add (float sample)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &sample, sizeof (bits));
        for (int b = 0; b < 4; ++b)
        {
            value ^= (bits >> (8 * b)) & 0xFF;
            value *= 1099511628211ull;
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
    for (const auto& point : processor->envelopeFifo)
    {
        hash.add (point.in.load());
        hash.add (point.wet.load());
    }
    return hash.value;
}

// Recorded with the processor as it was before the guards against bad input existed, then
// again when the LFO sines moved from std::sin to lfoSine() (which alone changed these). An
// intended change of the sound changes these; print the new values and record them again.
TEST (ProcessorFiniteInput, RendersBitForBitAsRecorded)
{
    const juce::uint64 recorded[] = { 0x93696dd1600ab164ull, 0xa9aef00d4f7ad608ull, 0x063a1a2c3e0b20b4ull, 0xfba5f2fad8adf48full };

    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ (renderFixedProgramme (mode), recorded[mode])
            << bad_input::modeName (mode) << ": 0x" << std::hex << renderFixedProgramme (mode) << "ull";
}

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
    HalvexAudioProcessor processor;
    bad_input::expectRecovered (freshMeasurement (mode), bad_input::play (processor, mode, fault));
}

INSTANTIATE_TEST_SUITE_P (EverySpaceAndFault, ProcessorRecoversFromBadInput, ::testing::ValuesIn (bad_input::allCases()),
                          bad_input::CaseName());

juce::AudioBuffer<float> noise (int samples, int seed)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::Random random (seed);
    bad_input::fillNoise (buffer, random, 0.5f);
    return buffer;
}

struct NonFiniteCase
{
    int mode;
    float value;
};

std::ostream& operator<< (std::ostream& out, const NonFiniteCase& c)
{
    return out << bad_input::modeName (c.mode)
               << (std::isnan (c.value) ? "_NaN" : (c.value > 0.0f ? "_PlusInf" : "_MinusInf"));
}

class NonFiniteInputTakenAsZero : public ::testing::TestWithParam<NonFiniteCase> {};

// A processor given the bad samples and a twin given zeros in their place agree bit for bit:
// in the output, the trace rings and the envelope FIFO, in that block and the following ones.
TEST_P (NonFiniteInputTakenAsZero, EverywhereTheInputIsUsed)
{
    const auto [mode, value] = GetParam();
    HalvexAudioProcessor hit, twin;
    for (auto* p : { &hit, &twin })
    {
        setParameter (*p, "mode", (float) mode);
        setParameter (*p, "predelay", 0.0f);
        p->prepareToPlay (48000.0, 1000);
    }

    juce::MidiBuffer midi;
    for (int b = 0; b < 4; ++b)
    {
        auto input = noise (1000, 20 + b);
        auto zeroed = input;
        if (b == 1)
        {
            // In one channel, in both, and at the start and end of a 512-sample chunk.
            const std::pair<int, int> spots[] = { { 0, 3 }, { 1, 3 }, { 1, 511 }, { 0, 512 }, { 0, 999 }, { 1, 999 } };
            for (auto [channel, sample] : spots)
            {
                input.setSample (channel, sample, value);
                zeroed.setSample (channel, sample, 0.0f);
            }
        }

        hit.processBlock (input, midi);
        twin.processBlock (zeroed, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ (input.getSample (c, i), zeroed.getSample (c, i)) << "block " << b << " channel " << c << " sample " << i;
    }

    for (int i = 0; i < 4000; ++i)
    {
        ASSERT_EQ (hit.scopeIn[i], twin.scopeIn[i]) << i;
        ASSERT_EQ (hit.scopeWetL[i], twin.scopeWetL[i]) << i;
        ASSERT_EQ (hit.scopeWetR[i], twin.scopeWetR[i]) << i;
    }
    for (int k = 0; k < (int) hit.envelopeWriteCount.load(); ++k)
    {
        ASSERT_EQ (hit.envelopeFifo[k].in, twin.envelopeFifo[k].in) << k;
        ASSERT_EQ (hit.envelopeFifo[k].wet, twin.envelopeFifo[k].wet) << k;
    }
}

std::vector<NonFiniteCase> nonFiniteCases()
{
    std::vector<NonFiniteCase> cases;
    for (int mode = 0; mode < 4; ++mode)
        for (float value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
            cases.push_back ({ mode, value });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (EverySpace, NonFiniteInputTakenAsZero, ::testing::ValuesIn (nonFiniteCases()),
                          [] (const auto& info) { return ::testing::PrintToString (info.param); });

// Alternating samples at the float limit, far beyond any real signal, overflow inside the ROOM
// and HALL engines. The chunk in which the core's output turns non-finite has a silent wet
// signal, and the core starts again from silence: with silence after the bad block the wet
// stays exactly 0 (a core still holding the earlier noise would ring on), and a later impulse
// comes back as an ordinary tail.
TEST (ProcessorCoreOverflow, SilencesTheWetOfThatChunkAndStartsAgain)
{
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (bad_input::modeName (mode));
        HalvexAudioProcessor processor;
        setParameter (processor, "mode", (float) mode);
        setParameter (processor, "predelay", 0.0f);
        processor.prepareToPlay (48000.0, 512);

        juce::MidiBuffer midi;
        constexpr int badBlock = 8, impulseBlock = 30, blocks = 60;
        int firstSilentChunk = -1;

        for (int b = 0; b < blocks; ++b)
        {
            auto buffer = noise (512, 40 + b);
            if (b > badBlock)
                buffer.clear();
            if (b == badBlock)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (c, i, (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max());
            if (b == impulseBlock)
                buffer.setSample (0, 0, 1.0f);

            processor.processBlock (buffer, midi);

            bool silentWet = true;
            for (int i = 0; i < 512; ++i)
            {
                const auto slot = b * 512 + i;
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i))) << "block " << b;
                ASSERT_TRUE (std::isfinite (processor.scopeWetL[slot]) && std::isfinite (processor.scopeWetR[slot])) << "block " << b;
                silentWet = silentWet && processor.scopeWetL[slot] == 0.0f && processor.scopeWetR[slot] == 0.0f;
            }

            if (b == badBlock - 1)
                EXPECT_FALSE (silentWet) << "the warm-up noise rings before the bad block";
            if (b >= badBlock && firstSilentChunk < 0 && silentWet)
                firstSilentChunk = b;
            if (firstSilentChunk >= 0 && b < impulseBlock)
                EXPECT_TRUE (silentWet) << "block " << b;
            if (b == blocks - 1)
                EXPECT_FALSE (silentWet) << "the impulse rings";
        }

        // The overflow shows within a few blocks of the bad input, not only in the rings' tail.
        EXPECT_GE (firstSilentChunk, badBlock);
        EXPECT_LE (firstSilentChunk, badBlock + 2);
        for (int k = 0; k < (int) processor.envelopeWriteCount.load(); ++k)
            ASSERT_TRUE (std::isfinite (processor.envelopeFifo[k].wet)) << k;
    }
}

// A steady input at the float limit drives the ROOM and HALL wet signals so high that, at a low
// wet setting, dry plus wet overflows in the mix itself. The host still gets finite samples only.
TEST (ProcessorMixOverflow, NeverReachesTheHost)
{
    struct Row { int mode; float wet; };
    const Row rows[] = { { 0, 5.0f }, { 0, 20.0f }, { 1, 5.0f }, { 1, 20.0f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (bad_input::modeName (row.mode)) + " wet " + std::to_string (row.wet));
        HalvexAudioProcessor processor;
        setParameter (processor, "mode", (float) row.mode);
        setParameter (processor, "predelay", 0.0f);
        setParameter (processor, "wet", row.wet);
        processor.prepareToPlay (48000.0, 512);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 512);
        for (int b = 0; b < 100; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), std::numeric_limits<float>::max(), 512);

            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << b << " channel " << c << " sample " << i;
        }
    }
}

#if HALVEX_REALTIME_COUNTING
TEST (ProcessorBadInputRealtimeSafety, GuardsNeitherAllocateNorLock)
{
    HalvexAudioProcessor processor;
    setParameter (processor, "predelay", 0.0f);
    processor.prepareToPlay (48000.0, 1000);
    juce::MidiBuffer midi;

    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             1.0e38f, std::numeric_limits<float>::max() };
    for (int mode = 0; mode < 4; ++mode)
    {
        setParameter (processor, "mode", (float) mode);
        for (auto value : values)
        {
            auto buffer = noise (1000, mode);
            for (int i = 0; i < 1000; i += 3)
                buffer.setSample (i % 2, i, i % 6 == 0 ? value : -value);

            auto after = noise (1000, 9);

            RealtimeSafetyCounter counter;
            processor.processBlock (buffer, midi);
            processor.processBlock (after, midi);
            EXPECT_EQ (counter.allocations(), 0u) << bad_input::modeName (mode) << ' ' << value;
            EXPECT_EQ (counter.locks(), 0u) << bad_input::modeName (mode) << ' ' << value;
        }
    }
}
#endif
}
