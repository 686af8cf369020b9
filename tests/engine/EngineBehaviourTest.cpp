// Behaviour every engine shares through the EngineBase interface.
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace halvex;
using namespace halvex::test;

class EveryEngine : public ::testing::TestWithParam<EngineKind>
{
protected:
    void SetUp() override
    {
        engine = GetParam().make();
        engine->prepare (48000.0);
    }

    std::unique_ptr<EngineBase> engine;
};

INSTANTIATE_TEST_SUITE_P (Engines, EveryEngine, ::testing::ValuesIn (allEngineKinds()),
                          [] (const auto& info) { return info.param.name; });

TEST_P (EveryEngine, ResetReturnsToExactSilence)
{
    engine->setParameters (3.0f, 1.4f);
    render (*engine, noise (48000));
    engine->reset();

    const auto out = render (*engine, Stereo (96000));
    EXPECT_EQ (firstNonZero (out.left), -1);
    EXPECT_EQ (firstNonZero (out.right), -1);
}

TEST_P (EveryEngine, PrepareStartsSilentFromSizeOneAndDecayTwo)
{
    engine->setParameters (6.0f, 0.5f);
    render (*engine, noise (4800));
    engine->prepare (44100.0);

    const auto& s = smoothingOf (*engine);
    EXPECT_EQ (s.sizeCurrent, 1.0f);
    EXPECT_EQ (s.sizeTarget, 1.0f);
    EXPECT_EQ (s.decayCurrent, 2.0f);
    EXPECT_EQ (s.decayTarget, 2.0f);
    EXPECT_NEAR (s.smoothCoef, 0.0028983f, 1.0e-7f);

    const auto out = render (*engine, Stereo (4800));
    EXPECT_EQ (firstNonZero (out.left), -1);
    EXPECT_EQ (firstNonZero (out.right), -1);
}

TEST_P (EveryEngine, SetParametersStoresScaledTargetsOnly)
{
    const float factor = GetParam().name == "Plate" ? 1.0f : (GetParam().name == "Spring" ? 1.5f : 1.2f);
    auto& s = smoothingOf (*engine);
    EXPECT_NEAR (s.smoothCoef, 0.0026631f, 1.0e-7f);

    engine->setParameters (4.0f, 1.5f);
    EXPECT_EQ (s.decayTarget, 4.0f * factor);
    EXPECT_EQ (s.sizeTarget, 1.5f);
    EXPECT_EQ (s.decayCurrent, 2.0f);
    EXPECT_EQ (s.sizeCurrent, 1.0f);
}

TEST_P (EveryEngine, SmoothingStepsOncePerThirtyTwoSampleChunk)
{
    const struct { std::vector<int> calls; int steps; } cases[] {
        { { 70 }, 3 }, { { 20, 20, 20 }, 3 }, { { 0 }, 0 }, { { -5 }, 0 }, { { 1 }, 1 },
        { { 32 }, 1 }, { { 33 }, 2 }, { { 64 }, 2 }, { { 65 }, 3 }, { { 256 }, 8 },
    };

    for (const auto& c : cases)
    {
        engine->prepare (48000.0);
        engine->setParameters (7.0f, 1.9f);
        auto expected = smoothingOf (*engine);

        for (int i = 0; i < c.steps; ++i)
            expected.step();

        Stereo in (256), out (256);

        for (int n : c.calls)
            engine->process (in.left.data(), in.right.data(), out.left.data(), out.right.data(), n);

        const auto& actual = smoothingOf (*engine);
        EXPECT_EQ (actual.sizeCurrent, expected.sizeCurrent) << "case with " << c.steps << " steps";
        EXPECT_EQ (actual.decayCurrent, expected.decayCurrent) << "case with " << c.steps << " steps";
    }
}

TEST_P (EveryEngine, ZeroSamplesWritesNothing)
{
    std::vector<float> outL (8, 42.0f), outR (8, 42.0f);
    const std::vector<float> in (8, 1.0f);
    engine->process (in.data(), in.data(), outL.data(), outR.data(), 0);
    EXPECT_EQ (outL, std::vector<float> (8, 42.0f));
    EXPECT_EQ (outR, std::vector<float> (8, 42.0f));
}

TEST_P (EveryEngine, OfflineRenderGivesAFiniteDecayingTail)
{
    engine->setParameters (2.0f, 1.0f);
    const auto out = render (*engine, burstThenSilence (48000 * 9, 24000));
    ASSERT_TRUE (allFinite (out));

    const double early = rms (out.left, 24000, 48000) + rms (out.right, 24000, 48000);
    ASSERT_GT (early, 1.0e-3);

    double previous = early;

    for (size_t second = 1; second < 9; ++second)
    {
        const double level = rms (out.left, second * 48000, (second + 1) * 48000)
                           + rms (out.right, second * 48000, (second + 1) * 48000);
        EXPECT_LT (level, previous) << "second " << second;
        previous = level;
    }

    EXPECT_LT (previous, early * 1.0e-4);
}

TEST_P (EveryEngine, CallLengthDoesNotChangeTheOutputWhileParametersHold)
{
    // With size and decay at their targets the smoothing steps change nothing, so one-sample
    // calls (the plain sample-by-sample order) and long calls (processed in runs) must agree
    // exactly; the tiny and large sizes exercise short runs and long delays.
    const auto input = burstThenSilence (12000, 3000, 8);

    for (float size : { 1.0f, 0.05f, 0.3f, 2.0f })
    {
        Stereo outputs[3];
        const int callLengths[3] { 1, 37, 256 };

        for (int c = 0; c < 3; ++c)
        {
            engine->prepare (48000.0);
            auto& s = smoothingOf (*engine);
            s.sizeCurrent = s.sizeTarget = size;
            s.decayCurrent = s.decayTarget = 3.0f;
            outputs[c] = render (*engine, input, callLengths[c]);
        }

        EXPECT_EQ (outputs[0].left, outputs[1].left) << "size " << size;
        EXPECT_EQ (outputs[0].right, outputs[1].right) << "size " << size;
        EXPECT_EQ (outputs[0].left, outputs[2].left) << "size " << size;
        EXPECT_EQ (outputs[0].right, outputs[2].right) << "size " << size;
    }
}

// Finite input near the float limit can overflow in a state that feeds itself ahead of the loop
// limiter. The engine says so until reset(), and once reset it sounds as one that never met the
// block; a state it does not report broken leaves the sound as it was. Loud input short of
// overflow is never reported.
TEST_P (EveryEngine, ReportsAStateBrokenByOverflowUntilReset)
{
    const float limit = std::numeric_limits<float>::max();
    const struct { const char* name; float value; bool alternating; } blocks[] {
        { "2e38", 2.0e38f, false }, { "-3e38", -3.0e38f, false }, { "limit", limit, false }, { "alternating limit", limit, true }
    };

    // Noise, the block (or as much silence), then six seconds of silence: a huge value that
    // stays finite takes seconds to die away in the diffusers, as it should.
    auto play = [] (EngineBase& e, const Stereo& block)
    {
        render (e, noise (12000, 2));
        render (e, block);
        render (e, Stereo (288000));
    };

    auto noiseLevel = [] (EngineBase& e)
    {
        const auto out = render (e, noise (48000, 3));
        return rms (out.left, 0, out.size()) + rms (out.right, 0, out.size());
    };

    auto fresh = GetParam().make();
    fresh->prepare (48000.0);
    play (*fresh, Stereo (512));
    const double freshLevel = noiseLevel (*fresh);

    int reported = 0;

    for (const auto& b : blocks)
    {
        SCOPED_TRACE (b.name);
        Stereo block (512);

        for (size_t i = 0; i < block.size(); ++i)
            block.left[i] = block.right[i] = b.alternating && i % 2 != 0 ? -b.value : b.value;

        engine->prepare (48000.0);
        play (*engine, block);

        if (engine->hasNonFiniteState())
        {
            ++reported;
            engine->reset();
            EXPECT_FALSE (engine->hasNonFiniteState());
        }

        EXPECT_NEAR (noiseLevel (*engine) / freshLevel, 1.0, 0.03);
    }

    // The plate's band limiter sums the channels, which alone overflows at these levels.
    if (GetParam().name == "Plate")
        EXPECT_EQ (reported, 4);

    engine->prepare (48000.0);
    render (*engine, noise (48000, 5, 1.0e30f));
    EXPECT_FALSE (engine->hasNonFiniteState());
}
