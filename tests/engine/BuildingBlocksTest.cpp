/*
 * Unit tests for the building blocks the engines share: the power-of-two ring buffer DelayLine
 * with its single and run reads, the AllpassStage impulse response, and the saturateLoop and
 * advancePhase helpers. The tests read public fields such as mask, writeIndex and buffer directly
 * to pin down the ring's layout. The run-read test compares readRun against read bit for bit at
 * every start slot of the ring.
 */
#include "AllpassStage.h"
#include "DelayLine.h"
#include "LoopShaping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace halvex;

TEST (DelayLine, AllocatesTheSmallestPowerOfTwoNotBelowTheMinimum)
{
    // Minimums at or below 1 still give a one-slot ring, and 10832 rounds up to 16384.
    const struct { int minimum, length; } cases[] {
        { -3, 1 }, { 0, 1 }, { 1, 1 }, { 5, 8 }, { 8, 8 }, { 9, 16 }, { 10832, 16384 }
    };

    for (const auto& c : cases)
    {
        DelayLine line;
        line.allocate (c.minimum);
        EXPECT_EQ (line.getLength(), c.length) << "minimum " << c.minimum;
        EXPECT_EQ (line.mask, c.length - 1);
        EXPECT_EQ (line.writeIndex, 0);
    }
}

// After writing 2 and then 4, a delay of 1 reads the newest sample and a delay of 2 the one
// before. A delay of 1.5 interpolates linearly to 3, and delays below 1, even negative ones, read
// as a delay of 1.
TEST (DelayLine, ReadsWholeAndFractionalDelaysWithAOneSampleMinimum)
{
    DelayLine line;
    line.allocate (8);
    line.write (2.0f);
    line.write (4.0f);

    EXPECT_EQ (line.read (1.0f), 4.0f);
    EXPECT_EQ (line.read (2.0f), 2.0f);
    EXPECT_EQ (line.read (1.5f), 3.0f);
    EXPECT_EQ (line.read (0.3f), line.read (1.0f));
    EXPECT_EQ (line.read (-7.0f), line.read (1.0f));
    // 1.25 weights the 4 by three quarters and the 2 by a quarter, giving 3 + 0.5 = 3.5; FLOAT_EQ
    // allows for rounding in the weighting.
    EXPECT_FLOAT_EQ (line.read (1.25f), 3.5f);
}

TEST (DelayLine, ReadBehindSlotZeroWrapsThroughTheMask)
{
    DelayLine line;
    line.allocate (8);

    for (int i = 1; i <= 8; ++i)
        line.write ((float) i); // the ring is full and the write index back at 0

    ASSERT_EQ (line.writeIndex, 0);
    EXPECT_EQ (line.read (1.0f), 8.0f);  // position -1 wraps to slot 7
    EXPECT_EQ (line.read (8.0f), 1.0f);  // position -8 wraps to slot 0
    // Slots 5 and 6 hold 6 and 7, so position -2.5 reads halfway between them as 6.5.
    EXPECT_EQ (line.read (2.5f), 6.5f);  // between slots 5 and 6

    // Writing into slot 0 moves the write index to 1, so later reads count back from slot 1.
    line.write (9.0f);
    EXPECT_EQ (line.read (1.0f), 9.0f);
    EXPECT_EQ (line.read (7.5f), 2.5f); // negative position -6.5 wraps to slots 1 and 2
}

TEST (DelayLine, ClearSilencesEveryRead)
{
    DelayLine line;
    line.allocate (16);

    // 21 writes wrap the 16-slot ring once and leave the write index at 5, so clear() must both
    // zero the buffer and rewind the index.
    for (int i = 0; i < 21; ++i)
        line.write (1.0f + (float) i);

    line.clear();
    EXPECT_EQ (line.writeIndex, 0);

    for (float d : { 1.0f, 1.5f, 7.25f, 15.0f, 16.0f })
        EXPECT_EQ (line.read (d), 0.0f) << "delay " << d;
}

TEST (DelayLine, RunReadsGiveExactlyTheSingleReads)
{
    // Every start slot of a ring, delays whose positions cross binades of floats, zero and the
    // ring's end within one run, and runs of every length: the run form must return read()'s
    // bits wherever it takes its shortcut and wherever it does not.
    DelayLine line;
    // With 4096 slots, the longest delay of 4000.9 reaches nearly all the way round the ring.
    line.allocate (4096);

    // Each slot holds a distinct value, a sine plus the slot number, so a read from the wrong slot
    // or with the wrong weight shows up as a mismatch.
    for (int i = 0; i < line.getLength(); ++i)
        line.buffer[(size_t) i] = std::sin ((float) i * 0.37f) * 100.0f + (float) i;

    const float delays[] { 0.2f, 1.0f, 1.5f, 3.999f, 31.25f, 63.7f, 127.99f, 255.5f, 1000.3f,
                           1024.0f, 2047.71f, 3000.123f, 4000.9f };

    for (float delay : delays)
    {
        for (int count : { 1, 7, 32 })
        {
            for (int start = 0; start < line.getLength(); ++start)
            {
                // The largest count used is 32, and it must fit within maxRun.
                float run[DelayLine::maxRun];
                line.readRun (start, delay, run, count);

                for (int n = 0; n < count; ++n)
                {
                    // Element n of the run must equal a single read taken with the write index at
                    // start + n, wrapped by the mask.
                    line.writeIndex = (start + n) & line.mask;
                    ASSERT_EQ (run[n], line.read (delay)) << "delay " << delay << ", start " << start << ", n " << n;
                }
            }
        }
    }
}

TEST (AllpassStage, ImpulseResponseIsGainThenOneMinusGainSquared)
{
    const float g = 0.62f;
    const int D = 5;
    AllpassStage stage;
    // D + 4 slots hold a delay of D. With g = 0.62 the nonzero outputs are 0.62, 0.6156, about
    // -0.3817 and about 0.2366, at samples 0, D, 2D and 3D.
    stage.line.allocate (D + 4);
    stage.gain = g;

    std::vector<float> out;

    for (int n = 0; n < 3 * D + 1; ++n)
        out.push_back (stage.process (n == 0 ? 1.0f : 0.0f, (float) D));

    EXPECT_FLOAT_EQ (out[0], g);

    for (int n = 1; n < D; ++n)
        EXPECT_EQ (out[(size_t) n], 0.0f) << n;

    EXPECT_FLOAT_EQ (out[D], 1.0f - g * g);
    EXPECT_FLOAT_EQ (out[2 * D], -g * (1.0f - g * g));
    EXPECT_FLOAT_EQ (out[3 * D], g * g * (1.0f - g * g));
}

TEST (SaturateLoop, ShapesAndLimits)
{
    // The table shows saturateLoop is close to x for small x, gives 7/9 at 1, and reaches ±1 by
    // |x| = 3. It stays at ±1 out to the infinities.
    const struct { float x, expected; } cases[] {
        { 0.0f, 0.0f }, { 0.1f, 0.099705f }, { 1.0f, 0.777778f }, { -1.0f, -0.777778f },
        { 3.0f, 1.0f }, { 10.0f, 1.0f }, { -5.0f, -1.0f }, { -3.0f, -1.0f },
        { std::numeric_limits<float>::infinity(), 1.0f }, { -std::numeric_limits<float>::infinity(), -1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (saturateLoop (c.x), c.expected, 1.0e-6f) << "x = " << c.x;
}

TEST (SaturateLoop, NotANumberCountsAsThePositiveLimit)
{
    EXPECT_EQ (saturateLoop (std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

TEST (SaturateLoop, HalvedLoopEntryNeverLeavesHalf)
{
    // An entry of 1 gives a halved output of 7/18, about 0.3889; doubled entries of 3 and above
    // stay at exactly ±0.5.
    EXPECT_NEAR (0.5f * saturateLoop (2.0f * 0.5f), 0.388889f, 1.0e-6f);

    for (float v : { 1.5f, 2.0f, 100.0f, 1.0e30f })
    {
        EXPECT_EQ (0.5f * saturateLoop (2.0f * v), 0.5f) << v;
        EXPECT_EQ (0.5f * saturateLoop (-2.0f * v), -0.5f) << v;
    }
}

TEST (SaturateLoop, IsOddAndRisesMonotonically)
{
    float previous = saturateLoop (-4.0f);

    // Steps of 0.01 from -4 to 4 check monotonic rise and exact odd symmetry, including the flat
    // parts beyond ±3.
    for (float x = -4.0f; x <= 4.0f; x += 0.01f)
    {
        const float y = saturateLoop (x);
        EXPECT_GE (y, previous) << x;
        EXPECT_EQ (saturateLoop (-x), -y) << x;
        previous = y;
    }
}

TEST (AdvancePhase, WrapsOnceAfterPassingTwoPi)
{
    // 6.2 + 0.1 = 6.3, and subtracting 2 pi (6.2831855) leaves about 0.01681.
    float phase = 6.2f;
    advancePhase (phase, 0.1f);
    EXPECT_NEAR (phase, 0.01681f, 1.0e-5f);

    phase = 6.2831855f - 0.5f;
    advancePhase (phase, 0.5f);
    EXPECT_EQ (phase, 6.2831855f); // landing exactly on 2 pi does not wrap
    advancePhase (phase, 0.25f);
    EXPECT_NEAR (phase, 0.25f, 1.0e-6f);

    phase = 1.0f;
    // 21 minus one 2 pi leaves about 14.72, which is still above 2 pi.
    advancePhase (phase, 20.0f); // wraps only once, even when far past
    EXPECT_NEAR (phase, 21.0f - 6.2831855f, 1.0e-5f);
}
