/*
 * Drives the processor's audio path and checks it against a separately driven ReverbCore:
 * framework answers, bus layouts, the equal-power dry/wet mix, the power-off fade, blocks with too
 * few, extra or no channels, and the scope ring and envelope counters. A reference core built with
 * the default targets is fed the same noise in the same sub-block lengths, so its wet output can
 * be compared with the processor's output and scope rings. The fixture gives each test a fresh
 * processor and sets parameters in real units. With HALVEX_REALTIME_COUNTING defined, one more
 * test checks that processBlock neither allocates nor locks.
 */
#include "HalvexAudioProcessor.h"
#if HALVEX_REALTIME_COUNTING
 #include "RealtimeSafetyCounter.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// The mix angle is the wet fraction times this value, with the dry gain as its cosine and the wet
// gain as its sine. At wet 30 % the angle is 0.3 × halfPi.
constexpr float halfPi = 1.5707964f;

// Uniform noise in [-1, 1) from a seeded juce::Random, so equal seeds give equal buffers. Copies
// of one buffer can then feed the processor and the reference core alike.
juce::AudioBuffer<float> noiseBuffer (int channels, int samples, int seed = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

class ProcessorAudioPathTest : public ::testing::Test
{
protected:
    std::unique_ptr<HalvexAudioProcessor> processor = std::make_unique<HalvexAudioProcessor>();
    juce::MidiBuffer midi;

    // Converts a real value through the parameter's range to 0..1 and notifies the host. A failed
    // ASSERT_NE returns only from this helper, not from the calling test.
    void set (const char* id, float realValue)
    {
        auto* p = processor->apvts.getParameter (id);
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    }

    // A core prepared exactly as the processor prepares its own, for the default sound.
    static std::unique_ptr<halvex::ReverbCore> referenceCore (double rate, float preDelayMs = 20.0f, float mode = 2.0f)
    {
        auto core = std::make_unique<halvex::ReverbCore>();
        core->sampleRate = static_cast<float> (rate);
        core->setTargets (mode, 2.7f, preDelayMs, 1.0f, 12000.0f, 20.0f, 100.0f);
        core->prepare (rate);
        return core;
    }

    // Renders the wet signal of the reference core with the given sub-block lengths.
    static void renderWet (halvex::ReverbCore& core, const juce::AudioBuffer<float>& input,
                           std::vector<float>& wetL, std::vector<float>& wetR, std::initializer_list<int> calls)
    {
        // Both vectors grow by n per call, so after {256, 256, 256, 232} they hold 1000 samples.
        // The input is read at the running position, so the calls must not sum past its length.
        int position = 0;
        for (auto n : calls)
        {
            wetL.resize ((size_t) (position + n));
            wetR.resize ((size_t) (position + n));
            core.process (input.getReadPointer (0, position), input.getReadPointer (1, position),
                          wetL.data() + position, wetR.data() + position, n);
            position += n;
        }
    }
};

TEST_F (ProcessorAudioPathTest, FrameworkAnswers)
{
    EXPECT_EQ (processor->getName(), "Halvex");
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "Default");
    // The single program is fixed: selecting another one or renaming it is ignored.
    processor->setCurrentProgram (3);
    processor->changeProgramName (0, "Renamed");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "Default");

    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);

    // Both tails equal 1.5 × decay: the default 2.7 s gives 4.05 s, and 10 s gives 15 s.
    EXPECT_NEAR (processor->getTailLengthSeconds(), 4.05, 1.0e-5);
    set ("decay", 10.0f);
    EXPECT_NEAR (processor->getTailLengthSeconds(), 15.0, 1.0e-4);

    // The caller owns the editor, and this local is destroyed at the end of the body, before the
    // fixture's processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    EXPECT_NE (editor, nullptr);
}

TEST_F (ProcessorAudioPathTest, OnlyStereoInAndOutIsSupported)
{
    using Set = juce::AudioChannelSet;
    struct Row { Set in, out; bool supported; };
    const Row rows[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), row.supported)
            << row.in.getDescription() << " -> " << row.out.getDescription();
    }

    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor->checkBusesLayoutSupported (noInput));
}

// A 1000-sample block is mixed in chunks of 512 and 488 and rendered by the core in calls of
// 256, 256, 256 and 232; settled at wet 30 % the output is dry x cos(0.15 pi) + wet x sin(0.15 pi).
// The wet rings must match a core driven with exactly those calls, sample for sample.
TEST_F (ProcessorAudioPathTest, SettledMixOfBlockSplitIntoCoreCalls)
{
    const auto dryGain = std::cos (0.3f * halfPi);
    const auto wetGain = std::sin (0.3f * halfPi);
    EXPECT_NEAR (dryGain, 0.891f, 0.0005f);
    EXPECT_NEAR (wetGain, 0.454f, 0.0005f);

    const auto input = noiseBuffer (2, 1000);

    // The processor is rebuilt for each mode so that no state or tail carries over. It must be
    // replaced before set, which acts on the fixture's processor.
    for (int mode = 0; mode < 4; ++mode)
    {
        SCOPED_TRACE (mode);
        processor = std::make_unique<HalvexAudioProcessor>();
        set ("mode", (float) mode);
        set ("predelay", 0.0f);  // so that the wet signal starts within the block
        processor->prepareToPlay (48000.0, 1000);

        auto reference = referenceCore (48000.0, 0.0f, (float) mode);

        // A warm-up block first, so that even the spring's late first echo is under way.
        const auto warmUp = noiseBuffer (2, 2048, 5);
        // processBlock works in place, so the processor gets a copy while the reference reads the
        // untouched warm-up. The 2048 samples are eight core calls of 256.
        auto warmUpCopy = warmUp;
        processor->processBlock (warmUpCopy, midi);
        std::vector<float> wetL, wetR;
        renderWet (*reference, warmUp, wetL, wetR, { 256, 256, 256, 256, 256, 256, 256, 256 });

        // Only the vectors are emptied; the reference keeps the state the warm-up left, just as
        // the processor's core does.
        wetL.clear();
        wetR.clear();
        renderWet (*reference, input, wetL, wetR, { 256, 256, 256, 232 });

        auto buffer = input;
        processor->processBlock (buffer, midi);

        float wetEnergy = 0.0f;
        for (int i = 0; i < 1000; ++i)
        {
            // The warm-up already filled slots 0 to 2047, so this block starts at slot 2048.
            const auto slot = 2048 + i;
            // The equality is exact because the scope rings hold the core's wet output before
            // mixing. The dry ring holds the mean of the two input channels.
            ASSERT_EQ (processor->scopeWetL[slot], wetL[(size_t) i]) << "sample " << i;
            ASSERT_EQ (processor->scopeWetR[slot], wetR[(size_t) i]) << "sample " << i;
            ASSERT_FLOAT_EQ (processor->scopeIn[slot], (input.getSample (0, i) + input.getSample (1, i)) * 0.5f);

            for (int c = 0; c < 2; ++c)
            {
                const auto wet = (c == 0 ? wetL : wetR)[(size_t) i];
                const auto expected = wet * wetGain + dryGain * input.getSample (c, i);
                ASSERT_NEAR (buffer.getSample (c, i), expected, 1.0e-6f) << "channel " << c << " sample " << i;
                wetEnergy += wet * wet;
            }
        }

        // Without this check, two silent signals would pass the comparison trivially.
        EXPECT_GT (wetEnergy, 0.0f);
        // 2048 + 1000 = 3048 samples are written. At the 240-sample hop for 48 kHz, that makes 12
        // full points with 168 samples carried.
        EXPECT_EQ (processor->scopeWritePos.load(), 3048u);
        EXPECT_EQ (processor->envelopeWriteCount.load(), 12u);
    }
}

TEST_F (ProcessorAudioPathTest, PowerOffFadesToDryOnTheEqualPowerCurve)
{
    processor->prepareToPlay (48000.0, 512);
    auto reference = referenceCore (48000.0);
    set ("wet", 100.0f);  // the whole fade then shows in the wet gain
    processor->prepareToPlay (48000.0, 512);

    const int fadeSamples = 1440;  // floor (0.03 x 48000)
    const int total = 2048;
    const auto input = noiseBuffer (2, total, 7);

    // Warm up with power on so that a tail is present when the power goes off.
    auto warmUp = noiseBuffer (2, 512, 3);
    {
        auto copy = warmUp;
        processor->processBlock (copy, midi);
        std::vector<float> l, r;
        renderWet (*reference, warmUp, l, r, { 256, 256 });
    }

    set ("power", 0.0f);
    auto buffer = input;
    processor->processBlock (buffer, midi);

    std::vector<float> wetL, wetR;
    renderWet (*reference, input, wetL, wetR, { 256, 256, 256, 256, 256, 256, 256, 256 });

    const auto startPos = 512u;
    for (int i = 0; i < total; ++i)
    {
        // Power falls linearly to 0 over 1440 samples and scales the mix angle. At i = 719 it is 1
        // - 720 / 1440 = 0.5, so the angle is a quarter pi and both gains are about 0.707.
        const auto power = i < fadeSamples ? 1.0f - (float) (i + 1) / (float) fadeSamples : 0.0f;
        const auto angle = power * halfPi;
        // The mask keeps the index within 0..65535. This block spans slots 512 to 2559, so no wrap
        // occurs here.
        const auto slot = (startPos + (juce::uint32) i) & 0xFFFF;

        for (int c = 0; c < 2; ++c)
        {
            const auto wet = (c == 0 ? wetL : wetR)[(size_t) i];
            const auto expected = wet * std::sin (angle) + std::cos (angle) * input.getSample (c, i);
            ASSERT_NEAR (buffer.getSample (c, i), expected, 2.0e-5f) << "channel " << c << " sample " << i;
            // The wet scope ring holds the wet signal scaled linearly by power, not by the sine
            // gain applied to the output.
            ASSERT_NEAR ((c == 0 ? processor->scopeWetL : processor->scopeWetR)[slot], wet * power, 2.0e-5f);
        }

        // The dry ring is not faded.
        ASSERT_FLOAT_EQ (processor->scopeIn[slot], (input.getSample (0, i) + input.getSample (1, i)) * 0.5f);

        if (i >= fadeSamples)
        {
            // Once the fade ends, the output equals the input bit for bit and the wet ring holds
            // zeros.
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
            ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i));
            ASSERT_EQ (processor->scopeWetL[slot], 0.0f);
        }
    }

    // The engine kept running: its tail is there to fade back in.
    float tail = 0.0f;
    for (int i = fadeSamples; i < total; ++i)
        tail += std::abs (wetL[(size_t) i]);
    EXPECT_GT (tail, 0.0f);
}

// With one channel or none, the audio, the scope ring and the envelope counter are all left
// unchanged.
TEST_F (ProcessorAudioPathTest, BuffersWithFewerThanTwoChannelsPassUntouched)
{
    processor->prepareToPlay (48000.0, 512);
    const auto input = noiseBuffer (1, 512);
    auto buffer = input;
    processor->processBlock (buffer, midi);

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
    EXPECT_EQ (processor->scopeWritePos.load(), 0u);
    EXPECT_EQ (processor->envelopeWriteCount.load(), 0u);

    juce::AudioBuffer<float> noChannels (0, 64);
    processor->processBlock (noChannels, midi);
    EXPECT_EQ (processor->scopeWritePos.load(), 0u);
}

TEST_F (ProcessorAudioPathTest, ExtraChannelsAreLeftAlone)
{
    processor->prepareToPlay (48000.0, 512);
    const auto input = noiseBuffer (4, 700);
    auto buffer = input;
    processor->processBlock (buffer, midi);

    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i));
}

// The predelay target still moves: 100 ms at 48 kHz is 4800 samples. The current value stays at
// 960 samples, which is 20 ms × 48.
TEST_F (ProcessorAudioPathTest, EmptyBlockOnlyMovesTargets)
{
    processor->prepareToPlay (48000.0, 512);
    set ("predelay", 100.0f);

    juce::AudioBuffer<float> empty (2, 0);
    processor->processBlock (empty, midi);

    EXPECT_NEAR (processor->reverbCore.preDelayTarget, 4800.0f, 0.5f);
    EXPECT_NEAR (processor->reverbCore.preDelayCurrent, 960.0f, 0.5f);  // still at 20 ms
    EXPECT_EQ (processor->scopeWritePos.load(), 0u);
    EXPECT_EQ (processor->envelopeWriteCount.load(), 0u);
}

TEST_F (ProcessorAudioPathTest, EnvelopePointEveryHop)
{
    struct Row { double rate; int hop; };
    // The rows fit a hop of rate / 200 rounded to the nearest sample, with 16 as the least. 44100
    // gives 220.5, expected as 221; 3000 gives 15, raised to 16; 3299 gives 16.495, expected as
    // 16.
    const Row rows[] = { { 48000.0, 240 }, { 44100.0, 221 }, { 96000.0, 480 }, { 3000.0, 16 }, { 3299.0, 16 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        HalvexAudioProcessor p;
        p.prepareToPlay (row.rate, 512);
        EXPECT_EQ (p.scopeSampleRate.load(), (float) row.rate);

        // A constant input of 0.5 on both channels: the dry RMS of every point is 0.5.
        juce::AudioBuffer<float> buffer (2, row.hop * 10 - 1);
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, buffer.getNumSamples());

        p.processBlock (buffer, midi);
        EXPECT_EQ (p.envelopeWriteCount.load(), 9u);

        juce::AudioBuffer<float> one (2, 1);
        one.setSample (0, 0, 0.5f);
        one.setSample (1, 0, 0.5f);
        p.processBlock (one, midi);
        EXPECT_EQ (p.envelopeWriteCount.load(), 10u);
        // Point 0 is the first one, and point 9 is the one the single sample completes. The wet
        // value is checked only for sign.
        EXPECT_NEAR (p.envelopeFifo[0].in, 0.5f, 1.0e-5f);
        EXPECT_NEAR (p.envelopeFifo[9].in, 0.5f, 1.0e-5f);
        EXPECT_GE (p.envelopeFifo[9].wet, 0.0f);
    }
}

TEST_F (ProcessorAudioPathTest, CountersKeepCountingAcrossPreparation)
{
    processor->prepareToPlay (48000.0, 512);
    auto buffer = noiseBuffer (2, 1000);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (processor->scopeWritePos.load(), 1000u);
    EXPECT_EQ (processor->envelopeWriteCount.load(), 4u);  // 960 samples in points, 40 carried

    // Preparing again at a new rate updates the scope's rate but keeps the write position and the
    // point count.
    processor->prepareToPlay (44100.0, 256);
    EXPECT_EQ (processor->scopeWritePos.load(), 1000u);
    EXPECT_EQ (processor->envelopeWriteCount.load(), 4u);
    EXPECT_EQ (processor->scopeSampleRate.load(), 44100.0f);

    // 442 samples are two 221-sample hops at 44.1 kHz, giving points 5 and 6.
    auto more = noiseBuffer (2, 442, 2);
    processor->processBlock (more, midi);
    EXPECT_EQ (processor->scopeWritePos.load(), 1442u);
    EXPECT_EQ (processor->envelopeWriteCount.load(), 6u);  // the carried 40 were dropped
}

TEST_F (ProcessorAudioPathTest, RingWrapsAndOddBlockSizesStayInBounds)
{
    processor->prepareToPlay (48000.0, 64);

    // Sizes unlike the announced one, some larger, summing to more than the ring holds.
    const int sizes[] = { 1, 63, 64, 65, 511, 512, 513, 4097, 17, 30000, 40000 };
    // written counts every sample without masking. The sizes sum to 75843, which the final check
    // requires to exceed the ring size, so the writes wrap.
    juce::uint32 written = 0;
    for (auto n : sizes)
    {
        auto buffer = noiseBuffer (2, n, n);
        processor->processBlock (buffer, midi);
        written += (juce::uint32) n;
        ASSERT_EQ (processor->scopeWritePos.load(), written);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }

    // The newest dry sample sits in the slot just before the write position.
    EXPECT_GT (written, (juce::uint32) HalvexAudioProcessor::scopeRingSize);
}

#if HALVEX_REALTIME_COUNTING
TEST_F (ProcessorAudioPathTest, ProcessBlockNeitherAllocatesNorLocks)
{
    processor->prepareToPlay (48000.0, 512);
    auto buffer = noiseBuffer (2, 4096);
    juce::AudioBuffer<float> mono (1, 256);
    juce::AudioBuffer<float> empty (2, 0);

    // Everything a block may meet: every mode and its crossfade, power fades, odd sizes.
    const int sizes[] = { 0, 1, 255, 256, 257, 512, 1000, 4096 };
    for (int mode = 0; mode < 4; ++mode)
    {
        set ("mode", (float) mode);
        // Power alternates between off and on across modes, and predelay steps through 0, 50, 100
        // and 150 ms. The fades and predelay moves therefore happen inside the counted blocks.
        set ("power", mode % 2 == 0 ? 0.0f : 1.0f);
        set ("predelay", 50.0f * (float) mode);

        // The counter is made after the parameter changes, so only the blocks below are counted.
        RealtimeSafetyCounter counter;
        for (auto n : sizes)
        {
            // A view n samples long over the same channel pointers, so the odd sizes need no new
            // sample memory.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            processor->processBlock (view, midi);
        }
        // The one-channel and empty buffers were created before counting began. They cover the
        // paths that leave the buffer untouched.
        processor->processBlock (mono, midi);
        processor->processBlock (empty, midi);

        EXPECT_EQ (counter.allocations(), 0u) << "mode " << mode;
        EXPECT_EQ (counter.locks(), 0u) << "mode " << mode;
    }

    // The counter itself works.
    RealtimeSafetyCounter counter;
    // A heap int, a vector's storage and a scoped lock must each register, so the zero counts
    // above mean that nothing was done rather than that nothing was seen.
    auto* p = new int (3);
    std::vector<float> v (100);
    juce::CriticalSection lock;
    { const juce::ScopedLock sl (lock); }
    delete p;
    EXPECT_GE (counter.allocations(), 2u);
    EXPECT_GE (counter.locks(), 1u);
}
#endif
}
