/*
 * Tests of the feedback-delay-network engine in its room and hall tunings, reading its fields
 * directly. They cover per-line feedback gains against the decay time, the delay line sizes at 48
 * kHz, the tuning loaded by prepare(), the first arrival of an impulse through the early taps, and
 * the saturation of loop writes. Tests that need exact values pin the smoothing at its target with
 * setSmoothedValues, then call updateFeedbackGains or render.
 */
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace halvex;
using namespace halvex::test;

namespace
{
// prepare() runs before the engine is returned, so each test starts from a prepared engine, at 48
// kHz unless another rate is given.
FdnEngine preparedFdn (int variant, double rate = 48000.0)
{
    FdnEngine engine (variant);
    engine.prepare (rate);
    return engine;
}

// Sets current and target to the same value, so the next smoothing step changes nothing and the
// gains come from exactly these numbers.
void setSmoothedValues (SizeDecaySmoothing& s, float size, float decay)
{
    s.sizeCurrent = s.sizeTarget = size;
    s.decayCurrent = s.decayTarget = decay;
}
}

TEST (FdnEngine, HallLoopGainsFollowTheDecayTime)
{
    auto engine = preparedFdn (1);
    setSmoothedValues (engine.smoothing, 1.0f, 2.4f);
    engine.updateFeedbackGains();

    const float expected[] { 0.93567f, 0.91913f, 0.89717f, 0.8813f, 0.85778f, 0.83874f, 0.81306f, 0.78682f };

    for (int i = 0; i < FdnEngine::numLines; ++i)
        EXPECT_NEAR (engine.feedbackGain[i], expected[i], 1.0e-5f) << "line " << i;
}

TEST (FdnEngine, LoopGainsAtTheDecayFloorAndTheCap)
{
    auto engine = preparedFdn (1);

    // 30 times 1.2 is a 30-second setting after the decay factor that setParameters applies to the
    // FDN engines.
    setSmoothedValues (engine.smoothing, 2.0f, 30.0f * 1.2f);
    engine.updateFeedbackGains();
    EXPECT_NEAR (engine.feedbackGain[7], 0.96854f, 1.0e-5f);

    setSmoothedValues (engine.smoothing, 1.0f, 0.05f);
    engine.updateFeedbackGains();
    // Decays of 0.05 and 0.001 give the same gain, so the decay is held at a floor of at least
    // 0.05.
    const float atFloor = engine.feedbackGain[0];
    setSmoothedValues (engine.smoothing, 1.0f, 0.001f);
    engine.updateFeedbackGains();
    EXPECT_EQ (engine.feedbackGain[0], atFloor);

    // Very long decays, even at size 0.1, clamp every line's gain to the 0.9995 cap.
    for (float decay : { 1.0e4f, 1.0e9f })
    {
        setSmoothedValues (engine.smoothing, 0.1f, decay);
        engine.updateFeedbackGains();

        for (float g : engine.feedbackGain)
            EXPECT_EQ (g, 0.9995f);
    }
}

TEST (FdnEngine, LineLengthsAt48kHz)
{
    auto hall = preparedFdn (1);
    EXPECT_EQ (hall.lines[7].getLength(), 16384); // 83.3 ms needs 8230
    EXPECT_EQ (hall.earlyLines[0].getLength(), 16384); // 10832 needed
    EXPECT_EQ (hall.earlyLines[1].getLength(), 16384);
    EXPECT_EQ (hall.inputAllpass[0][2].line.getLength(), 1024); // 12.7 ms: 20 + 731
    EXPECT_EQ (hall.inputAllpass[1][2].line.getLength(), 1024);

    auto room = preparedFdn (0);
    EXPECT_EQ (room.lines[0].getLength(), 1024); // 1 + 521 + 24
    EXPECT_EQ (room.lines[7].getLength(), 4096);
}

TEST (FdnEngine, PrepareLoadsTheVariantsTuning)
{
    auto room = preparedFdn (0);
    EXPECT_EQ (room.tuning.dampingHz, 6500.0f);
    EXPECT_EQ (room.tuning.outputGain, 1.3f);
    // The damping coefficient is exp(-2 pi f / rate) at the room tuning's 6500 Hz. Each LFO
    // increment is its frequency in Hz times 2 pi, divided by the rate.
    EXPECT_NEAR (room.damping[3].coef, std::exp (-6500.0f * 6.2831855f / 48000.0f), 1.0e-7f);
    EXPECT_NEAR (room.lfoIncrement[7], 0.459f * 6.2831855f / 48000.0f, 1.0e-9f);
    EXPECT_NEAR (room.lfoPhase[5], 3.5f, 1.0e-6f);

    // Every variant other than 0, including 7 and -3, loads the hall tuning.
    for (int variant : { 1, 7, -3 })
    {
        auto hall = preparedFdn (variant);
        EXPECT_EQ (hall.tuning.dampingHz, 4200.0f) << variant;
        EXPECT_EQ (hall.tuning.lineDelayMs[7], 83.3f) << variant;
        EXPECT_EQ (hall.tuning.earlyTapRightMs[5], 103.0f) << variant;
    }
}

TEST (FdnEngine, VariantSevenSoundsLikeHall)
{
    auto hall = preparedFdn (1);
    auto seven = preparedFdn (7);
    const auto input = noise (9000);
    const auto a = render (hall, input);
    const auto b = render (seven, input);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (FdnEngine, ImpulseArrivesFirstThroughTheEarliestLeftTap)
{
    const struct { int variant; float size, tapMs, tapGain, earlyLevel, outputGain; } cases[] {
        { 0, 1.0f, 4.1f, 0.5f, 0.7f, 1.3f },
        { 0, 1.5f, 4.1f, 0.5f, 0.7f, 1.3f },
        { 1, 1.0f, 13.0f, 0.4f, 0.4f, 2.2f },
        { 1, 0.7f, 13.0f, 0.4f, 0.4f, 2.2f },
    };

    for (const auto& c : cases)
    {
        auto engine = preparedFdn (c.variant);
        engine.setParameters (2.0f, c.size);
        engine.smoothing.sizeCurrent = c.size; // start at the size instead of gliding to it

        // The size takes one more smoothing step before the first chunk; at its target that
        // changes nothing.
        const auto out = render (engine, impulse (4800));
        // At 48 kHz there are 48 samples per millisecond, scaled by size; at size 1.5 the 4.1 ms
        // tap lands near sample 295.
        const float delay = 48.0f * c.tapMs * c.size;
        const long first = firstNonZero (out.left);

        // One sample of slack either side covers interpolation and the rounding of the delay.
        EXPECT_GE (first, (long) delay - 1) << "variant " << c.variant << " size " << c.size;
        EXPECT_LE (first, (long) delay + 1) << "variant " << c.variant << " size " << c.size;

        // Linear interpolation splits the unit impulse between two neighbouring samples.
        const float arrival = out.left[(size_t) first] + out.left[(size_t) first + 1];
        // The two split samples add up to tap gain times early level times output gain, for the
        // hall 0.4 × 0.4 × 2.2 = 0.352.
        EXPECT_NEAR (arrival, c.tapGain * c.earlyLevel * c.outputGain, 1.0e-4f);
    }
}

TEST (FdnEngine, LoopWritesSaturateAtHalf)
{
    auto engine = preparedFdn (0);
    // ±100 is far past saturation, so each line's first write shows only its sign after the
    // limiter.
    const float loud[1] { 100.0f }, quiet[1] { -100.0f };
    float outL[1], outR[1];
    engine.process (loud, quiet, outL, outR, 1);

    // Even lines take the left chain, odd ones the right; lines 2, 3, 6, 7 invert.
    const float expected[] { 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f };

    // A freshly prepared line makes its first write to slot 0.
    for (int i = 0; i < FdnEngine::numLines; ++i)
        EXPECT_EQ (engine.lines[i].buffer[0], expected[i]) << "line " << i;
}
