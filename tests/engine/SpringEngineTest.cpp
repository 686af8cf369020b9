/*
 * Checks SpringEngine's tuning after prepare at 48 kHz and how its two feedback loops derive gain
 * and delay from the smoothing's current decay and size. Several tests write
 * smoothing.decayCurrent or sizeCurrent directly, so that loopGain and loopDelaySamples can be
 * checked without processing. The rest process a single sample or an impulse and read what reached
 * loopLines or the output.
 */
#include "EngineTestHelpers.h"
#include "LoopShaping.h"

#include <gtest/gtest.h>

using namespace halvex;
using namespace halvex::test;

namespace
{
SpringEngine preparedSpring()
{
    SpringEngine spring;
    spring.prepare (48000.0);
    return spring;
}
}

TEST (SpringEngine, DispersionTuningAt48kHz)
{
    const auto spring = preparedSpring();
    // At 48 kHz the dispersion delay is about 2.21 ms, or 106 samples. The LFO depth is 7.2
    // samples, and allpassDelaySamples[1][1] is 4.9 ms × 48 samples.
    EXPECT_NEAR (spring.dispersionCoef, -0.63095f, 1.0e-5f);
    EXPECT_NEAR (spring.dispersionDelay * 1000.0f, 2.21f, 0.005f);
    EXPECT_NEAR (spring.dispersionDelay * 48000.0f, 106.0f, 0.5f);
    EXPECT_EQ (spring.fixedLoopDelay, 0.0072f);
    EXPECT_NEAR (spring.lfoDepth, 7.2f, 1.0e-5f);
    EXPECT_NEAR (spring.allpassDelaySamples[1][1], 4.9f * 48.0f, 1.0e-3f);
}

TEST (SpringEngine, LoopGainsFollowTheDecayTime)
{
    auto spring = preparedSpring();
    // Gain grows with decay, and the right loop gets less than the left at the same decay. Any
    // very long decay, including 1e9, is capped at exactly 0.992.
    const struct { float decayCurrent, left, right; } cases[] { { 1.5f, 0.8302f, 0.8076f }, { 3.0f, 0.9112f, 0.8986f } };

    for (const auto& c : cases)
    {
        spring.smoothing.sizeCurrent = 1.0f;
        spring.smoothing.decayCurrent = c.decayCurrent;
        EXPECT_NEAR (spring.loopGain (0), c.left, 1.0e-4f) << c.decayCurrent;
        EXPECT_NEAR (spring.loopGain (1), c.right, 1.0e-4f) << c.decayCurrent;
    }

    for (float decay : { 100.0f, 1.0e9f })
    {
        spring.smoothing.decayCurrent = decay;
        EXPECT_EQ (spring.loopGain (0), 0.992f);
        EXPECT_EQ (spring.loopGain (1), 0.992f);
    }
}

TEST (SpringEngine, SizeScalesTheLoopDelayDownToFourMilliseconds)
{
    auto spring = preparedSpring();
    // The left loop is 31 ms × size and the right is 37 ms × size, so size 1 gives 1488 and 1776
    // samples at 48 kHz. Both loops are held at no less than 4 ms, which is 192 samples.
    const struct { float size, left, right; } cases[] { { 1.0f, 1488.0f, 1776.0f }, { 2.0f, 2976.0f, 3552.0f }, { 0.01f, 192.0f, 192.0f } };

    for (const auto& c : cases)
    {
        spring.smoothing.sizeCurrent = c.size;
        EXPECT_NEAR (spring.loopDelaySamples (0), c.left, 0.01f) << c.size;
        EXPECT_NEAR (spring.loopDelaySamples (1), c.right, 0.01f) << c.size;
    }
}

TEST (SpringEngine, LeftInputFeedsTheLoopsEightToTwo)
{
    auto spring = preparedSpring();
    const float left[1] { 0.01f }, right[1] { 0.0f };
    float outL[1], outR[1];
    spring.process (left, right, outL, outR, 1);

    // Empty loops: the write is the input through the saturator, the 24 dispersion stages
    // (a^24 on their first sample) and the two Schroeder allpasses (0.55 each).
    const float through = std::pow (spring.dispersionCoef, 24.0f) * 0.55f * 0.55f;
    // The left input reaches loop 0 scaled by 0.88 and loop 1 scaled by 0.22.
    EXPECT_NEAR (spring.loopLines[0].buffer[0], saturateLoop (0.01f * 0.88f) * through, 1.0e-9f);
    EXPECT_NEAR (spring.loopLines[1].buffer[0], saturateLoop (0.01f * 0.22f) * through, 1.0e-9f);
}

TEST (SpringEngine, LoopEntryIsSaturatedUnscaled)
{
    auto a = preparedSpring();
    auto b = preparedSpring();
    const float loud[1] { 100.0f }, louder[1] { 1.0e6f }, silent[1] { 0.0f };
    float outL[1], outR[1];
    a.process (loud, silent, outL, outR, 1);
    b.process (louder, silent, outL, outR, 1);

    const float through = std::pow (a.dispersionCoef, 24.0f) * 0.55f * 0.55f;
    // Inputs of 100 and 1e6 write the same value, and that value matches through with a saturated
    // entry of 1. So both entries, 88 and 880000 after scaling, saturate to the same limit.
    EXPECT_EQ (a.loopLines[0].buffer[0], b.loopLines[0].buffer[0]);
    EXPECT_NEAR (a.loopLines[0].buffer[0], through, 1.0e-7f);
}

TEST (SpringEngine, OutputComesNoEarlierThanOneLoopDelay)
{
    for (float size : { 1.0f, 0.5f })
    {
        auto spring = preparedSpring();
        spring.setParameters (2.0f, size);
        spring.smoothing.sizeCurrent = size;
        const auto out = render (spring, impulse (6000, 1.0f, 1.0f));

        // For size 0.5 the left loop is 0.0155 × 48000 = 744 samples. The LFO can shorten it by up
        // to lfoDepth, giving 736.8. The upper bound allows two depths plus two samples above
        // that.
        const float shortest = std::max (0.031f * size, 0.004f) * 48000.0f - spring.lfoDepth;
        EXPECT_GE (firstNonZero (out.left), (long) shortest - 2) << size;
        EXPECT_LE (firstNonZero (out.left), (long) (shortest + 2.0f * spring.lfoDepth) + 2) << size;
        EXPECT_GE (firstNonZero (out.right), (long) (std::max (0.037f * size, 0.004f) * 48000.0f - spring.lfoDepth) - 2) << size;
    }
}
