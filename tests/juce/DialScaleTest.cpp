/*
 * Builds the decay, pre-delay and size scales over host-owned parameters and checks them by
 * rendering. Tick angles follow each parameter's value mapping, out-of-range values clamp to the
 * arc ends, and labels are optional. Pixels sampled along the ring show ticks only where they
 * belong. Helpers locate a tick's pixel from its design radius and angle, and a final test saves a
 * sheet of all three scales.
 */
#include "DialScale.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace widgettest;

namespace
{
    // The last two numbers are the arc's end angles in degrees, as the first test shows: decay
    // sweeps from -150 to 158.
    constexpr KnobGeometry decayGeometry { 3504.0f, 696.0f, 460.0f, -150.0f, 158.0f };
    constexpr KnobGeometry preDelayGeometry { 3551.0f, 2123.0f, 400.0f, -170.0f, 170.0f };
    constexpr KnobGeometry sizeGeometry { 4602.0f, 2122.0f, 400.0f, -170.0f, 170.0f };

    std::unique_ptr<DialScale> makeDecayScale (juce::RangedAudioParameter& decay)
    {
        // The third argument is the ring radius in design units; the rendered component spans
        // (radius + 40) × 2 of them, which is how the tests derive their scale factor.
        return std::make_unique<DialScale> (decay, decayGeometry, 367.0f, 285.0f, 66.0f,
            std::vector<DialTick> { { 0.1f, "0.1" }, { 0.5f, "0.5" }, { 1.0f, "1" }, { 2.0f, "2" },
                                    { 5.0f, "5" }, { 10.0f, "10" }, { 20.0f, "20" }, { 30.0f, "30", -3.0f, -24.0f } },
            std::vector<float> { 0.2f, 0.3f, 0.4f, 0.7f, 1.5f, 3.0f, 4.0f, 7.0f, 15.0f, 25.0f });
    }

    std::unique_ptr<DialScale> makePreDelayScale (juce::RangedAudioParameter& preDelay)
    {
        return std::make_unique<DialScale> (preDelay, preDelayGeometry, 303.0f, 232.0f, 56.0f,
            std::vector<DialTick> { { 0.0f, "0", 13.0f, 0.0f }, { 1.0f, "1" }, { 2.0f, "2" }, { 5.0f, "5" },
                                    { 10.0f, "10" }, { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200", -13.0f, 0.0f } },
            std::vector<float> { 0.5f, 3.0f, 7.0f, 15.0f, 30.0f, 70.0f, 150.0f });
    }

    std::unique_ptr<DialScale> makeSizeScale (juce::RangedAudioParameter& size)
    {
        return std::make_unique<DialScale> (size, sizeGeometry, 302.0f, 232.0f, 56.0f,
            std::vector<DialTick> { { 0.25f, "25", 13.0f, 0.0f }, { 0.5f, "50" }, { 0.75f, "75" },
                                    { 1.5f, "150" }, { 2.0f, "200", -13.0f, 0.0f } },
            std::vector<float> { 0.4f, 0.6f, 0.9f, 1.25f, 1.75f });
    }

    // A scale with one major tick, for comparing single ticks.
    std::unique_ptr<DialScale> makeSingleTickScale (juce::RangedAudioParameter& p, DialTick tick)
    {
        // Shares the pre-delay geometry and sizes so that single-tick images can be compared pixel
        // by pixel.
        return std::make_unique<DialScale> (p, preDelayGeometry, 303.0f, 232.0f, 56.0f,
                                            std::vector<DialTick> { tick }, std::vector<float> {});
    }

    // Walks a's bounds only, so both images must be rendered at the same size.
    bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    // The pixel halfway along a tick (design radius r in a component of design scale d).
    juce::Colour pixelOnTick (const juce::Image& image, float d, float radius, float angleDeg)
    {
        // Angles run clockwise from the top: 0° is straight up, so x grows with the sine and y
        // shrinks with the cosine, around the centre of a square image.
        const auto t = angleDeg * DialScale::degreesToRadians;
        const auto c = (float) image.getWidth() * 0.5f;
        return image.getPixelAt (juce::roundToInt (c + std::sin (t) * radius * d),
                                 juce::roundToInt (c - std::cos (t) * radius * d));
    }

    struct ScaleFixture : ::testing::Test
    {
        // Declared first because members initialise in order, so the host exists before the
        // references below are bound to parameters added to it.
        ParameterHost host;
        juce::AudioParameterFloat& decay = host.add (makeDecayParameter());
        juce::AudioParameterFloat& preDelay = host.add (makePreDelayParameter());
        juce::AudioParameterFloat& size = host.add (makeSizeParameter());
    };
}

TEST_F (ScaleFixture, TicksStandWhereTheParameterMappingPutsTheirValues)
{
    auto decayScale = makeDecayScale (decay);
    auto preDelayScale = makePreDelayScale (preDelay);
    auto sizeScale = makeSizeScale (size);

    const struct { DialScale* scale; float value; float expectedDeg; } cases[] = {
        { decayScale.get(), 0.1f, -150.0f },
        { decayScale.get(), 30.0f, 158.0f },
        { decayScale.get(), 1.0f, -150.0f + 308.0f * std::log (10.0f) / std::log (300.0f) },
        { decayScale.get(), 2.7f, -150.0f + 308.0f * std::log (27.0f) / std::log (300.0f) },
        { preDelayScale.get(), 0.0f, -170.0f },
        { preDelayScale.get(), 200.0f, 170.0f },
        { preDelayScale.get(), 20.0f, -170.0f + 340.0f * std::log ((std::exp (7.05f) - 1.0f) * 0.1f + 1.0f) / 7.05f },
        { sizeScale.get(), 0.25f, -170.0f },
        { sizeScale.get(), 2.0f, 170.0f },
        { sizeScale.get(), 1.0f, -170.0f + 340.0f * std::pow (0.75f / 1.75f, 0.4613f) },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.scale->getAngleDegreesFor (c.value), c.expectedDeg, 0.05f) << "value " << c.value;
}

TEST_F (ScaleFixture, TickValuesOutsideTheRangeSnapToTheEnds)
{
    auto scale = makePreDelayScale (preDelay);
    EXPECT_FLOAT_EQ (scale->getAngleDegreesFor (-5.0f), -170.0f);
    EXPECT_FLOAT_EQ (scale->getAngleDegreesFor (400.0f), 170.0f);

    // A tick below the range must draw exactly as one at the start, label included.
    auto below = makeSingleTickScale (preDelay, { -5.0f, "0" });
    auto atStart = makeSingleTickScale (preDelay, { 0.0f, "0" });
    EXPECT_TRUE (sameImage (render (*below, 343, 343), render (*atStart, 343, 343)));

    auto above = makeSingleTickScale (preDelay, { 400.0f, nullptr });
    auto atEnd = makeSingleTickScale (preDelay, { 200.0f, nullptr });
    EXPECT_TRUE (sameImage (render (*above, 343, 343), render (*atEnd, 343, 343)));
}

TEST_F (ScaleFixture, EmptyOrMissingLabelDrawsTheTickAlone)
{
    auto empty = makeSingleTickScale (preDelay, { 5.0f, "" });
    auto missing = makeSingleTickScale (preDelay, { 5.0f, nullptr });
    auto labelled = makeSingleTickScale (preDelay, { 5.0f, "5" });

    const auto emptyImage = render (*empty, 343, 343);
    EXPECT_TRUE (sameImage (emptyImage, render (*missing, 343, 343)));
    EXPECT_GT (countVisiblePixels (emptyImage), 20);
    // The label must add more than 20 visible pixels beyond the bare tick.
    EXPECT_GT (countVisiblePixels (render (*labelled, 343, 343)), countVisiblePixels (emptyImage) + 20);
}

TEST_F (ScaleFixture, DrawsEveryTickOfTheDecayRing)
{
    auto scale = makeDecayScale (decay);
    const auto image = render (*scale, 407, 407);   // half the design size
    // 407 over (367 + 40) × 2 = 814 gives d = 0.5.
    const auto d = 407.0f / ((367.0f + 40.0f) * 2.0f);

    for (const auto v : { 0.1f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 30.0f })
    {
        // Major ticks are sampled 29 units inside the ring radius and must be near-opaque and
        // dark.
        const auto c = pixelOnTick (image, d, 367.0f - 29.0f, scale->getAngleDegreesFor (v));
        EXPECT_GT (c.getAlpha(), 200) << "major " << v;
        EXPECT_LT (c.getBrightness(), 0.15f);
    }

    // Minor ticks are sampled 22 units inside the ring radius, where they need only pass alpha
    // 150.
    for (const auto v : { 0.2f, 0.7f, 3.0f, 15.0f, 25.0f })
        EXPECT_GT (pixelOnTick (image, d, 367.0f - 22.0f, scale->getAngleDegreesFor (v)).getAlpha(), 150) << "minor " << v;

    // Nothing between ticks, nor outside the ring, nor in the knob's place.
    EXPECT_EQ (pixelOnTick (image, d, 367.0f - 22.0f, scale->getAngleDegreesFor (0.15f)).getAlpha(), 0);
    // Pixel 203,203 is the centre of the 407-pixel image, where the knob sits.
    EXPECT_EQ (image.getPixelAt (203, 203).getAlpha(), 0);
    EXPECT_FALSE (takesClicks (*scale));
}

TEST_F (ScaleFixture, SizeScaleHasNoTickAtOneHundredPercent)
{
    auto scale = makeSizeScale (size);
    const auto image = render (*scale, 684, 684);   // design size: d = 1
    // 1.0 appears in neither the major nor the minor list, so its spot on the minor radius stays
    // clear while the spot for 1.25 is drawn.
    EXPECT_EQ (pixelOnTick (image, 1.0f, 302.0f - 22.0f, scale->getAngleDegreesFor (1.0f)).getAlpha(), 0);
    EXPECT_GT (pixelOnTick (image, 1.0f, 302.0f - 22.0f, scale->getAngleDegreesFor (1.25f)).getAlpha(), 150);
}

TEST_F (ScaleFixture, ZeroSizedScaleDoesNotCrash)
{
    auto scale = makeDecayScale (decay);
    // Only checks that painting into an empty image returns.
    render (*scale, 0, 0);
    SUCCEED();
}

TEST_F (ScaleFixture, WritesReferencePicturesOfTheThreeScales)
{
    auto decayScale = makeDecayScale (decay);
    auto preDelayScale = makePreDelayScale (preDelay);
    auto sizeScale = makeSizeScale (size);

    const auto light = juce::Colour (0xffd4d2cc);
    // Each scale is rendered at half its design size: 407, 343 and 342 are (radius + 40) × 2 / 2
    // for radii 367, 303 and 302.
    EXPECT_TRUE (savePicture (makeSheet ({ render (*decayScale, 407, 407),
                                           render (*preDelayScale, 343, 343),
                                           render (*sizeScale, 342, 342) }, light),
                              "dial_scales"));
}
