/*
 * Tests of the plate engine's rate scaling, decay gain, input summing, tank saturation and LFO
 * phase. They read its fields directly after prepare() and short process calls. The reference tank
 * delays are fixed numbers and scale is the rate divided by 29761 Hz, so the buffers grow with the
 * rate while the stored reference delays stay the same.
 */
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace halvex;
using namespace halvex::test;

TEST (PlateEngine, ScalesTheReferenceLengthsToTheRate)
{
    // 48000 / 29761 ≈ 1.61285 and 44100 / 29761 ≈ 1.48181.
    const struct { double rate; float scale; } cases[] { { 29761.0, 1.0f }, { 48000.0, 1.61285f }, { 44100.0, 1.48181f } };

    for (const auto& c : cases)
    {
        PlateEngine plate;
        plate.prepare (c.rate);
        EXPECT_NEAR (plate.scale, c.scale, 1.0e-5f) << c.rate;
        // The reference delays are the same at every rate; only scale changes.
        EXPECT_EQ (plate.tankDelays[0][1], 4453.0f);
        EXPECT_EQ (plate.tankDelays[1][2], 2656.0f);
    }

    PlateEngine plate;
    plate.prepare (29761.0);
    EXPECT_EQ (plate.scale, 1.0f);
    // Even at scale 1 the line needs the reference length plus a margin, rounded up to a power of
    // two.
    EXPECT_EQ (plate.tankDelay1[0].getLength(), 16384); // 16 + 9128
    EXPECT_EQ (plate.tankAllpass1[0].line.getLength(), 2048); // 76 + 1377
}

TEST (PlateEngine, DecayGainFollowsTheDecayTime)
{
    PlateEngine plate;
    plate.prepare (48000.0);
    // prepare() already computes the gain for the starting decay of 2 at size 1, the same value as
    // the table's second row.
    EXPECT_NEAR (plate.decayGain, 0.29072f, 1.0e-5f);

    const struct { float decay, gain; } cases[] { { 1.0f, 0.08452f }, { 2.0f, 0.29072f }, { 5.0f, 0.61008f }, { 1.0e6f, 0.9995f } };

    for (const auto& c : cases)
    {
        plate.smoothing.sizeCurrent = 1.0f;
        plate.smoothing.decayCurrent = c.decay;
        plate.updateDecayGain();
        EXPECT_NEAR (plate.decayGain, c.gain, 1.0e-5f) << c.decay;
        // No decay, however long, lifts the gain above the 0.9995 cap.
        EXPECT_LE (plate.decayGain, 0.9995f);
    }

    // Decays of 0 and 0.05 give the same gain, so the decay is held at a floor of at least 0.05.
    plate.smoothing.decayCurrent = 0.0f;
    plate.updateDecayGain();
    const float atZero = plate.decayGain;
    plate.smoothing.decayCurrent = 0.05f;
    plate.updateDecayGain();
    EXPECT_EQ (plate.decayGain, atZero);
}

TEST (PlateEngine, DecayGainFollowsTheSmoothedValuesInEveryChunk)
{
    PlateEngine plate;
    plate.prepare (48000.0);
    plate.setParameters (7.0f, 1.8f);
    // 70 samples span three 32-sample chunks. The gain held afterwards must equal one recomputed
    // from the copy's smoothing state, and it must exceed the decay-2 value because the decay is
    // gliding toward 7.
    render (plate, noise (70));

    auto expected = plate;
    expected.updateDecayGain();
    EXPECT_EQ (plate.decayGain, expected.decayGain);
    EXPECT_GT (plate.decayGain, 0.29072f);
}

TEST (PlateEngine, LeftOnlyInputEntersAsHalfTheMonoSum)
{
    PlateEngine plate;
    plate.prepare (48000.0);
    const float left[1] { 1.0f }, right[1] { 0.0f };
    float outL[1], outR[1];
    plate.process (left, right, outL, outR, 1);
    // The input low-pass starts at zero, so its first state is (1 - coef) times the half-sum input
    // of 0.5. The coefficient is exp(-87964.59 / rate).
    EXPECT_EQ (plate.bandwidth.state, 0.5f * (1.0f - plate.bandwidth.coef));
    EXPECT_NEAR (plate.bandwidth.coef, std::exp (-87964.59f / 48000.0f), 1.0e-7f);
}

TEST (PlateEngine, TankInputsSaturateAtHalf)
{
    for (float level : { 1000.0f, -1000.0f })
    {
        PlateEngine plate;
        plate.prepare (48000.0);
        const float in[1] { level };
        float outL[1], outR[1];
        // The same ±1000 goes into both channels. The tank input saturates at ±0.5 whatever the
        // level.
        plate.process (in, in, outL, outR, 1);

        // Nothing has reached the allpasses' lines yet, so their first write is the tank input.
        EXPECT_EQ (plate.tankAllpass1[0].line.buffer[0], level > 0 ? 0.5f : -0.5f);
        EXPECT_EQ (plate.tankAllpass1[1].line.buffer[0], level > 0 ? 0.5f : -0.5f);
    }
}

TEST (PlateEngine, LfoPhaseRunsOnAcrossReset)
{
    PlateEngine plate;
    plate.prepare (48000.0);
    render (plate, Stereo (1000));
    const float phase = plate.lfoPhase;
    // After 1000 samples the phase is 1000 increments of 5.6548667 / 48000 radians each.
    EXPECT_NEAR (phase, 1000.0f * 5.6548667f / 48000.0f, 1.0e-4f);
    // reset() keeps the LFO phase, while prepare() sets it back to zero.
    plate.reset();
    EXPECT_EQ (plate.lfoPhase, phase);
    plate.prepare (48000.0);
    EXPECT_EQ (plate.lfoPhase, 0.0f);
}
