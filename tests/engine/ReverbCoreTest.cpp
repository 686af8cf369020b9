/*
 * Checks ReverbCore through its public fields and calls. setTargets turns user values into targets
 * at the stored sampleRate. prepare makes those targets the current values and gives the selected
 * engine full gain. process runs blocks of at most maxBlockSize through the pre-delay, the four
 * engines with their crossfade, the width stage and the output filters. The helpers build a core
 * in the order the tests depend on: sampleRate, then targets, then prepare. The tests cover mode
 * rounding, unit conversion, pre-delay lag, crossfade timing, width, offset removal, tail decay,
 * block splitting, bad input and reset.
 */
#include "EngineTestHelpers.h"
#include "ReverbCore.h"

#include <gtest/gtest.h>

#include <limits>

using namespace halvex;
using namespace halvex::test;

namespace
{
// One internal block per call, so processBlock advances through a long signal in whole blocks of
// 256 samples.
constexpr int block = ReverbCore::maxBlockSize;

struct Settings
{
    // The defaults select mode 2 (the plate), with no pre-delay and 100 % width. Settings { 0.0f }
    // sets only mode and keeps the other defaults.
    float mode = 2.0f, decay = 2.0f, preDelayMs = 0.0f, size = 1.0f, highCut = 12000.0f, lowCut = 20.0f, width = 100.0f;
};

/** Prepared the way the processor does it: rate, then targets, then prepare. */
std::unique_ptr<ReverbCore> preparedCore (const Settings& s = {}, double rate = 48000.0)
{
    auto core = std::make_unique<ReverbCore>();
    // The rate must be stored before setTargets, because targets are converted at whatever
    // sampleRate holds at that moment (see TargetsAreConvertedAtTheStoredRate).
    core->sampleRate = (float) rate;
    core->setTargets (s.mode, s.decay, s.preDelayMs, s.size, s.highCut, s.lowCut, s.width);
    core->prepare (rate);
    return core;
}

// Sends new settings to an already prepared core without preparing it again, so only the targets
// move and the smoothing and crossfade carry the change.
void setTargets (ReverbCore& core, const Settings& s)
{
    core.setTargets (s.mode, s.decay, s.preDelayMs, s.size, s.highCut, s.lowCut, s.width);
}

// Uses the same offset into input and output, so calls with offsets stepping by block render a
// long signal in place.
void processBlock (ReverbCore& core, const Stereo& input, size_t offset, Stereo& output)
{
    core.process (input.left.data() + offset, input.right.data() + offset,
                  output.left.data() + offset, output.right.data() + offset, block);
}
}

TEST (ReverbCore, ConstructsTheFourEnginesInModeOrder)
{
    ReverbCore core;
    EXPECT_EQ (core.sampleRate, 48000.0f);
    EXPECT_EQ (core.mode, 2);
    EXPECT_EQ (core.highCutCurrent, 12000.0f);
    EXPECT_EQ (core.lowCutCurrent, 20.0f);

    // Every engine starts active. The first processed block switches off those that are not
    // selected (see FirstBlockResetsTheUnselectedEnginesOnce).
    for (bool active : core.engineActive)
        EXPECT_TRUE (active);

    // The engine index is the mode: 0 and 1 are FdnEngine with variant 0 and 1, 2 is the plate and
    // 3 is the spring.
    auto* room = dynamic_cast<FdnEngine*> (core.engines[0].get());
    auto* hall = dynamic_cast<FdnEngine*> (core.engines[1].get());
    ASSERT_NE (room, nullptr);
    ASSERT_NE (hall, nullptr);
    EXPECT_EQ (room->variant, 0);
    EXPECT_EQ (hall->variant, 1);
    EXPECT_NE (dynamic_cast<PlateEngine*> (core.engines[2].get()), nullptr);
    EXPECT_NE (dynamic_cast<SpringEngine*> (core.engines[3].get()), nullptr);
}

TEST (ReverbCore, UnpreparedCoreOutputsSilence)
{
    ReverbCore core;
    const auto input = noise (block);
    Stereo out (block);
    // The output is prefilled with 9, so the test fails if process leaves the buffer untouched. An
    // unprepared core must write zeros itself.
    std::fill (out.left.begin(), out.left.end(), 9.0f);
    core.process (input.left.data(), input.right.data(), out.left.data(), out.right.data(), block);
    EXPECT_EQ (firstNonZero (out.left), -1);
    EXPECT_EQ (firstNonZero (out.right), -1);
}

TEST (ReverbCore, ModeRoundsHalfAwayFromZeroAndIsLimited)
{
    // Each value is rounded half away from zero and then clamped to 0..3. For example 2.5 gives 3,
    // -0.5 gives -1 and is then clamped to 0, 1e30 gives 3, and NaN gives 0.
    const struct { float value; int mode; } cases[] {
        { 0.0f, 0 }, { 0.49f, 0 }, { 0.5f, 1 }, { 1.5f, 2 }, { 2.5f, 3 }, { 3.0f, 3 }, { 7.0f, 3 },
        { -0.4f, 0 }, { -0.5f, 0 }, { -1.0f, 0 }, { 1.0e30f, 3 }, { -1.0e30f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    ReverbCore core;

    for (const auto& c : cases)
    {
        core.setTargets (c.value, 2.0f, 0.0f, 1.0f, 12000.0f, 20.0f, 100.0f);
        EXPECT_EQ (core.mode, c.mode) << "mode value " << c.value;
    }
}

TEST (ReverbCore, TargetsAreConvertedAtTheStoredRate)
{
    ReverbCore core;
    core.sampleRate = 44100.0f;
    core.setTargets (1.0f, 3.5f, 200.0f, 1.7f, 20000.0f, 5.0f, 150.0f);
    EXPECT_EQ (core.decay, 3.5f);
    EXPECT_EQ (core.size, 1.7f);
    // At 44.1 kHz, 200 ms is 200 × 44.1 = 8820 samples. A high-cut of 20000 Hz is limited to 0.45
    // × 44100 = 19845. A low-cut of 5 Hz is raised to 10. A width of 150 % becomes 1.5.
    EXPECT_FLOAT_EQ (core.preDelayTarget, 8820.0f);
    EXPECT_FLOAT_EQ (core.highCutTarget, 19845.0f);
    EXPECT_EQ (core.lowCutTarget, 10.0f);
    EXPECT_FLOAT_EQ (core.widthTarget, 1.5f);
    EXPECT_EQ (core.preDelayCurrent, 0.0f); // only targets move

    core.setTargets (1.0f, 3.5f, 10.0f, 1.0f, 500.0f, 30000.0f, 0.0f);
    // The limits apply to each value on its own. A high-cut of 500 Hz is kept even though it lies
    // below the low-cut, and a low-cut of 30000 Hz is held at the same 19845 ceiling.
    EXPECT_EQ (core.highCutTarget, 500.0f);
    EXPECT_FLOAT_EQ (core.lowCutTarget, 19845.0f);
    EXPECT_EQ (core.widthTarget, 0.0f);
}

TEST (ReverbCore, PrepareAdoptsTheTargetsAndSelectsOneEngine)
{
    Settings s;
    s.mode = 3.0f;
    s.preDelayMs = 50.0f;
    s.highCut = 8000.0f;
    s.lowCut = 100.0f;
    s.width = 40.0f;
    const auto core = preparedCore (s, 44100.0);

    // prepare copies every target into its current value, so the core starts without a glide: 50
    // ms at 44.1 kHz gives 2205 samples.
    EXPECT_FLOAT_EQ (core->preDelayCurrent, 2205.0f);
    EXPECT_EQ (core->highCutCurrent, 8000.0f);
    EXPECT_EQ (core->lowCutCurrent, 100.0f);
    EXPECT_FLOAT_EQ (core->widthCurrent, 0.4f);
    EXPECT_EQ (core->engineGain[3], 1.0f);
    EXPECT_EQ (core->engineGain[0] + core->engineGain[1] + core->engineGain[2], 0.0f);
    // The offset blocker's pole sits at 1 − 125.66371 / rate, about 0.99715 at 44.1 kHz.
    EXPECT_NEAR (core->dcBlockerR, 1.0f - 125.66371f / 44100.0f, 1.0e-7f);
    // Both are one-pole coefficients: 0.12 s for the engine fade and 0.05 s for the pre-delay
    // glide.
    EXPECT_NEAR (core->engineFadeCoef, 1.0f - std::exp (-1.0f / (44100.0f * 0.12f)), 1.0e-8f);
    EXPECT_NEAR (core->preDelaySmoothCoef, 1.0f - std::exp (-1.0f / (44100.0f * 0.05f)), 1.0e-8f);
    EXPECT_EQ (core->preDelay[0].getLength(), 16384);
}

TEST (ReverbCore, PreDelayLagsTheWetInput)
{
    // Even 0 ms lags by one sample. So does 0.01 ms, which is 0.48 samples at 48 kHz. Whole values
    // lag by ms × rate / 1000, for example 200 ms at 48 kHz gives 9600.
    const struct { float ms; double rate; long lag; } cases[] {
        { 0.0f, 48000.0, 1 }, { 200.0f, 48000.0, 9600 }, { 100.0f, 44100.0, 4410 }, { 0.01f, 48000.0, 1 },
    };

    for (const auto& c : cases)
    {
        Settings s;
        s.preDelayMs = c.ms;
        auto core = preparedCore (s, c.rate);
        const auto input = impulse (10240);
        Stereo output (input.size());
        long found = -1;

        // The loop stops after the first block in which the delayed impulse shows up.
        for (size_t offset = 0; offset < input.size() && found < 0; offset += block)
        {
            processBlock (*core, input, offset, output);
            // scratch[0] holds the pre-delayed left input for the last block only, so it has to be
            // read right after each processBlock.
            const std::vector<float> preDelayed (core->scratch[0], core->scratch[0] + block);

            if (const long i = firstNonZero (preDelayed); i >= 0)
            {
                // Turns the index within the block into an index in the whole signal.
                found = (long) offset + i;
                EXPECT_EQ (preDelayed[(size_t) i], 1.0f);
            }
        }

        EXPECT_EQ (found, c.lag) << c.ms << " ms at " << c.rate;
    }
}

TEST (ReverbCore, FirstBlockResetsTheUnselectedEnginesOnce)
{
    auto core = preparedCore();
    auto& room = dynamic_cast<FdnEngine&> (*core->engines[0]);
    const auto smoothingBefore = room.smoothing.sizeCurrent;
    Stereo input (block), output (block);
    // A call with zero samples is enough to switch off the three engines that are not selected.
    core->process (input.left.data(), input.right.data(), output.left.data(), output.right.data(), 0);

    EXPECT_FALSE (core->engineActive[0]);
    EXPECT_FALSE (core->engineActive[1]);
    EXPECT_TRUE (core->engineActive[2]);
    EXPECT_FALSE (core->engineActive[3]);

    // Zero samples still passes the targets to the running engine, but calls no other.
    core->setTargets (2.0f, 5.0f, 0.0f, 1.5f, 12000.0f, 20.0f, 100.0f);
    core->process (input.left.data(), input.right.data(), output.left.data(), output.right.data(), 0);
    auto& plate = dynamic_cast<PlateEngine&> (*core->engines[2]);
    EXPECT_EQ (plate.smoothing.decayTarget, 5.0f);
    EXPECT_EQ (plate.smoothing.sizeTarget, 1.5f);
    // sizeCurrent stays at 1 because zero samples give the smoothing no steps toward the new
    // target.
    EXPECT_EQ (plate.smoothing.sizeCurrent, 1.0f);
    // The inactive room engine gets neither the targets nor a process call, so its smoothing stays
    // exactly where it was.
    EXPECT_EQ (room.smoothing.sizeCurrent, smoothingBefore);
    EXPECT_EQ (room.smoothing.sizeTarget, 1.0f);
}

TEST (ReverbCore, ModeSwitchCrossfadesForAboutOnePointOneSeconds)
{
    auto core = preparedCore();
    const auto input = noise (48000 * 3);
    Stereo output (input.size());
    // step is the per-sample factor of the falling gain, so after one 256-sample block the plate
    // gain is step^256.
    const float step = 1.0f - core->engineFadeCoef;

    for (size_t offset = 0; offset < 20 * block; offset += block)
        processBlock (*core, input, offset, output);

    // Switches from the plate to the room, keeping every other default.
    setTargets (*core, Settings { 0.0f });
    auto& plate = dynamic_cast<PlateEngine&> (*core->engines[2]);

    int snapBlock = -1, skipBlock = -1;
    float phaseWhenSkipped = 0.0f, risingGain = 0.0f;

    for (int b = 0; b < 300; ++b)
    {
        const float plateGainBefore = core->engineGain[2];
        processBlock (*core, input, (size_t) (20 + b) * block, output);

        if (b == 0)
        {
            EXPECT_NEAR (core->engineGain[2], std::pow (step, (float) block), 1.0e-3f);
            EXPECT_GT (core->engineGain[0], 0.0f);
        }

        // snapBlock is the first block in which the rising room gain is exactly 1.
        if (snapBlock < 0 && core->engineGain[0] == 1.0f)
            snapBlock = b;

        // The fading plate is switched off once its gain falls below 1e-4. Its gain is then left
        // at that small value and its tank lines are cleared to zero.
        if (skipBlock < 0 && ! core->engineActive[2])
        {
            skipBlock = b;
            EXPECT_LT (plateGainBefore, 1.0e-4f);
            EXPECT_EQ (core->engineGain[2], plateGainBefore); // left at its small value
            EXPECT_GT (core->engineGain[2], 0.0f);
            phaseWhenSkipped = plate.lfoPhase;

            for (auto& line : plate.tankDelay1)
                EXPECT_EQ (std::count (line.buffer.begin(), line.buffer.end(), 0.0f), (long) line.buffer.size());
        }

        if (skipBlock >= 0)
            EXPECT_EQ (plate.lfoPhase, phaseWhenSkipped) << "the faded engine is no longer called";

        if (snapBlock < 0)
        {
            EXPECT_LT (core->engineGain[0], 1.0f);
            // Until it snaps, the rising gain must grow in every block.
            EXPECT_GT (core->engineGain[0], b == 0 ? 0.0f : risingGain) << "block " << b;
            risingGain = core->engineGain[0];
        }
    }

    // The fall: 0.12 s x ln 10000 = 1.105 s = 207.2 blocks of 256 samples at 48 kHz. The
    // rise stops moving in float at about 0.99983, a little earlier, and snaps there.
    EXPECT_EQ (skipBlock, 208);
    // 208 blocks × 256 / 48000 = 1.109 s, within 0.01 s of the 1.105 s fall.
    EXPECT_NEAR (skipBlock * block / 48000.0, 1.105, 0.01);
    // The rise must still take more than one second, even though it snaps before the fall ends.
    EXPECT_GT (snapBlock * block / 48000.0, 1.0);
    EXPECT_LE (snapBlock, skipBlock);
}

TEST (ReverbCore, RisingGainSnapsToOneAtEveryRate)
{
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // Starts on the default plate and switches to the hall (mode 1), then counts blocks until
        // the hall gain reaches exactly 1. The 10000-block cap stops the loop if the gain never
        // gets there.
        auto core = preparedCore ({}, rate);
        Stereo input (block), output (block);
        setTargets (*core, Settings { 1.0f });
        int blocks = 0;

        while (core->engineGain[1] != 1.0f && blocks < 10000)
        {
            core->process (input.left.data(), input.right.data(), output.left.data(), output.right.data(), block);
            ++blocks;
        }

        const double seconds = blocks * block / rate;
        EXPECT_GT (seconds, 0.8) << rate; // the float stall comes earlier the higher the rate
        EXPECT_LT (seconds, 1.2) << rate;
    }
}

TEST (ReverbCore, ReselectingAFadingEngineResumesItWithoutReset)
{
    auto core = preparedCore();
    const auto input = noise (48000 * 2);
    Stereo output (input.size());
    size_t offset = 0;

    // Forty blocks on the plate, then forty (0.21 s) fading toward the spring. That is far short
    // of the roughly 208 blocks the plate needs to drop below 1e-4.
    for (; offset < 40 * block; offset += block)
        processBlock (*core, input, offset, output);

    setTargets (*core, Settings { 3.0f });

    for (; offset < 80 * block; offset += block)
        processBlock (*core, input, offset, output);

    const float fadedGain = core->engineGain[2];
    EXPECT_GT (fadedGain, 1.0e-4f);
    setTargets (*core, Settings { 2.0f });
    // Selecting the plate again makes its gain rise from where it was, with no reset and no jump
    // to zero.
    processBlock (*core, input, offset, output);

    EXPECT_TRUE (core->engineActive[2]);
    EXPECT_GT (core->engineGain[2], fadedGain);
    auto& plate = dynamic_cast<PlateEngine&> (*core->engines[2]);
    EXPECT_NE (plate.crossFeed[0], 0.0f); // still holds its tail
}

TEST (ReverbCore, WidthScalesTheSideSignal)
{
    const auto input = noise (48000, 3);
    // Renders the room at 0 %, 100 % and 200 % width from the same noise.
    Stereo out[3];
    const float widths[3] { 0.0f, 100.0f, 200.0f };

    for (int w = 0; w < 3; ++w)
    {
        Settings s;
        s.mode = 0.0f;
        s.width = widths[w];
        auto core = preparedCore (s);
        out[w] = render (*core, input);
    }

    // At 0 % width nothing of the side signal remains, so both channels are identical.
    EXPECT_EQ (out[0].left, out[0].right);
    EXPECT_NE (out[1].left, out[1].right);

    // Everything after the width stage is linear and the same on both sides, so the output is
    // mid + width x side: 100 % lies halfway between 0 % and 200 %.
    double worst = 0.0;

    for (size_t i = 0; i < input.size(); ++i)
    {
        // Measures the largest distance of the 100 % output from the midpoint of the 0 % and 200 %
        // outputs, on both channels.
        worst = std::max (worst, (double) std::abs (out[1].left[i] - 0.5f * (out[0].left[i] + out[2].left[i])));
        worst = std::max (worst, (double) std::abs (out[1].right[i] - 0.5f * (out[0].right[i] + out[2].right[i])));
    }

    EXPECT_LT (worst, 1.0e-5);
}

TEST (ReverbCore, ConstantInputLeavesNoLastingOffset)
{
    for (float mode : { 0.0f, 1.0f, 2.0f, 3.0f })
    {
        Settings s;
        s.mode = mode;
        s.lowCut = 10.0f;
        // Each mode gets 8 s of constant 0.5 on both channels, with the low-cut at 10 Hz.
        auto core = preparedCore (s);
        Stereo input (48000 * 8);
        std::fill (input.left.begin(), input.left.end(), 0.5f);
        std::fill (input.right.begin(), input.right.end(), 0.5f);
        const auto out = render (*core, input);
        ASSERT_TRUE (allFinite (out));

        double mean = 0.0;

        for (size_t i = input.size() - 24000; i < input.size(); ++i)
            mean += out.left[i] + out.right[i];

        // The sum covers the last 24000 samples of both channels, 48000 values in all, so dividing
        // by 48000 gives the mean over both.
        EXPECT_LT (std::abs (mean / 48000.0), 1.0e-4) << "mode " << mode;
    }
}

TEST (ReverbCore, EveryModeRendersAFiniteDecayingTail)
{
    for (float mode : { 0.0f, 1.0f, 2.0f, 3.0f })
    {
        Settings s;
        s.mode = mode;
        s.preDelayMs = 20.0f;
        auto core = preparedCore (s);
        const auto out = render (*core, burstThenSilence (48000 * 10, 24000, 5));
        ASSERT_TRUE (allFinite (out)) << "mode " << mode;

        // During is the RMS from 0.25 s to 0.5 s, inside the 24000-sample burst. End is the RMS
        // over the tenth second, which must be at least 100 dB lower.
        const double during = rms (out.left, 12000, 24000) + rms (out.right, 12000, 24000);
        const double end = rms (out.left, 9 * 48000, 10 * 48000) + rms (out.right, 9 * 48000, 10 * 48000);
        EXPECT_GT (during, 1.0e-3) << "mode " << mode;
        EXPECT_LT (end, during * 1.0e-5) << "mode " << mode;
    }
}

TEST (ReverbCore, OversizedCallIsProcessedAsConsecutiveBlocks)
{
    const auto input = noise (300, 9);
    auto whole = preparedCore();
    auto split = preparedCore();
    Stereo a (300), b (300);

    whole->process (input.left.data(), input.right.data(), a.left.data(), a.right.data(), 300);
    // 300 samples exceed the 256-sample limit. The whole call must match, bit for bit, a
    // 256-sample call followed by a 44-sample call.
    split->process (input.left.data(), input.right.data(), b.left.data(), b.right.data(), 256);
    split->process (input.left.data() + 256, input.right.data() + 256, b.left.data() + 256, b.right.data() + 256, 44);

    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (ReverbCore, NonFiniteOrHugeInputNeverBreaksProcessingAndPrepareRecovers)
{
    const float badValues[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e38f };

    for (float bad : badValues)
    {
        for (float mode : { 0.0f, 1.0f, 2.0f, 3.0f })
        {
            Settings s;
            s.mode = mode;
            auto core = preparedCore (s);
            auto input = noise (48000, 4);
            // One bad sample on each channel, one sample apart.
            input.left[1000] = bad;
            input.right[1001] = bad;
            render (*core, input); // must simply return

            // The spring's loops saturate every entry, so its output stays finite throughout.
            if (mode == 3.0f)
                EXPECT_TRUE (allFinite (render (*core, noise (48000, 6)))) << bad;

            // prepare alone must bring every mode back to finite output after any of the bad
            // values.
            core->prepare (48000.0);
            EXPECT_TRUE (allFinite (render (*core, noise (24000, 5)))) << "mode " << mode << " after " << bad;
        }
    }
}

// After reset() the core sounds as if the bad input had been silence: nothing of it is left in
// the engines, the pre-delay or the output filters, whatever state it broke.
TEST (ReverbCore, ResetLeavesNoTraceOfWhatWasPlayed)
{
    const float badValues[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -3.0e38f };

    for (float bad : badValues)
    {
        for (float mode : { 0.0f, 1.0f, 2.0f, 3.0f })
        {
            Settings s;
            s.mode = mode;
            s.preDelayMs = 10.0f;
            auto broken = preparedCore (s);
            auto clean = preparedCore (s);

            auto hit = noise (24000, 7);
            auto quiet = hit;
            // The broken core gets alternating bad values over 256 samples. The clean core gets
            // silence in the same place and the same noise elsewhere.
            for (size_t i = 12000; i < 12256; ++i)
            {
                hit.left[i] = i % 2 == 0 ? bad : -bad;
                hit.right[i] = bad;
                quiet.left[i] = quiet.right[i] = 0.0f;
            }

            render (*broken, hit);
            render (*clean, quiet);
            // After reset both cores must render the same following noise bit for bit.
            broken->reset();
            clean->reset();

            const auto after = noise (24000, 8);
            const auto fromBroken = render (*broken, after);
            const auto fromClean = render (*clean, after);
            EXPECT_TRUE (allFinite (fromBroken)) << "mode " << mode << " after " << bad;
            EXPECT_EQ (fromBroken.left, fromClean.left) << "mode " << mode << " after " << bad;
            EXPECT_EQ (fromBroken.right, fromClean.right) << "mode " << mode << " after " << bad;
        }
    }
}

TEST (ReverbCore, ResetKeepsRateTargetsAndEngineGains)
{
    Settings s;
    s.mode = 0.0f;
    s.preDelayMs = 50.0f;
    auto core = preparedCore (s);
    render (*core, noise (3000, 2));
    s.mode = 1.0f;
    setTargets (*core, s);
    // The second render runs after the switch from room to hall, while both gains are still
    // moving.
    render (*core, noise (3000, 3));  // mid-crossfade

    const float gains[] { core->engineGain[0], core->engineGain[1], core->engineGain[2], core->engineGain[3] };
    const auto preDelay = core->preDelayCurrent;
    // reset clears the signal state but keeps the rate, mode, current pre-delay and the engine
    // gains partway through the crossfade.
    core->reset();

    EXPECT_EQ (core->sampleRate, 48000.0f);
    EXPECT_EQ (core->mode, 1);
    EXPECT_EQ (core->preDelayCurrent, preDelay);
    for (int k = 0; k < ReverbCore::numEngines; ++k)
        EXPECT_EQ (core->engineGain[k], gains[k]) << k;
    for (float state : core->filterState)
        EXPECT_EQ (state, 0.0f);

    // Silent from the first sample on.
    const auto output = render (*core, Stereo (4096));
    EXPECT_EQ (firstNonZero (output.left), -1);
    EXPECT_EQ (firstNonZero (output.right), -1);
}
