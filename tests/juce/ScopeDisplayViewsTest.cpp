// The phosphor layer, read pixel by pixel: the fade per view, the DECAY guide and a captured
// decay, the triggered WAVE view, the X-Y figure, the glow colours and garbage in the rings.
#include "ScopeDisplayTestSupport.h"

#include <limits>

using namespace scopetest;

namespace
{
constexpr float s = 0.5f;

float decayLevelY (float v)   { return s * (1294.0f - 1112.0f * v); }

/** The mean row of the pixels in a column whose alpha exceeds the threshold; -1 when none does. */
float columnCentre (const juce::Image& image, int x, int alphaAbove, int yFrom = 0, int yTo = height)
{
    double sum = 0.0;
    int count = 0;
    for (int y = yFrom; y < yTo; ++y)
        if (image.getPixelAt (x, y).getAlpha() > alphaAbove)
        {
            sum += y;
            ++count;
        }
    return count == 0 ? -1.0f : (float) (sum / count);
}

//==============================================================================
struct FadeCase
{
    int view;
    float factor;
};

class ScopePhosphorFade : public ::testing::TestWithParam<FadeCase> {};

TEST_P (ScopePhosphorFade, EveryTickMultipliesTheAlphaByTheViewsFactor)
{
    const auto c = GetParam();
    ScopeRig rig;
    rig.set ("view", (float) c.view);
    rig.tick();

    auto& image = rig.display->phosphorImage;
    image.setPixelAt (2, 2, juce::Colour::fromRGBA (255, 255, 255, 200));
    rig.tick();
    EXPECT_NEAR (image.getPixelAt (2, 2).getAlpha(), 200.0f * c.factor, 1.5f);
    EXPECT_EQ (ScopeDisplay::fadeFactorForView (c.view), c.factor);
}

INSTANTIATE_TEST_SUITE_P (Views, ScopePhosphorFade,
                          ::testing::Values (FadeCase { 0, 0.55f }, FadeCase { 1, 0.70f }, FadeCase { 2, 0.80f }));

//==============================================================================
class ScopeDecayGuide : public ::testing::TestWithParam<bool> {};

TEST_P (ScopeDecayGuide, RunsFromThePreDelayToOneDecayTimeLater)
{
    const auto db = GetParam();
    ScopeRig rig;
    rig.set ("scale", db ? 1.0f : 0.0f);
    rig.tick();   // no envelope frames yet: the guide alone

    const auto& image = rig.display->phosphorImage;
    ASSERT_EQ (rig.display->envelopePoints, 400);
    ASSERT_LT (rig.display->capturePosition, 2);

    // The guide is white at alpha 0x6b.
    const auto bounds = visibleBounds (image);
    ASSERT_FALSE (bounds.isEmpty());
    EXPECT_NEAR (bounds.getX(), 4.0f / 399.0f * width - 1.25f, 1.5f);   // the pre-delay's 20 ms
    EXPECT_NEAR (maxAlpha (image, bounds), 0x6b, 2);

    const auto level = [db] (double seconds)
    {
        const auto a = seconds - 0.02;
        return (float) (db ? std::max (0.0, 1.0 - a / 2.7) : 0.9 * std::pow (10.0, -3.0 * a / 2.7));
    };

    int columnsSeen = 0;
    for (int x = 20; x < width - 5; x += 7)
    {
        const auto centre = columnCentre (image, x, 40);
        if (centre < 0.0f)
            continue;   // a gap between dashes

        ++columnsSeen;
        // Pixel x covers x to x + 1, pixel row y has its centre at y + 0.5; where the LIN guide
        // falls steeply, a dash ending inside a column shifts that column's centre by a pixel or two.
        const auto seconds = ((double) x + 0.5) / width * 399.0 / 200.0;
        EXPECT_NEAR (centre + 0.5f, decayLevelY (level (seconds)), 3.0f) << "x " << x;
    }
    EXPECT_GT (columnsSeen, 60);

    // The first point rises straight up from the baseline.
    const auto x0 = juce::roundToInt (4.0f / 399.0f * width);
    EXPECT_GT (widgettest::countPixelsWhere (image.getClippedImage ({ x0 - 1, (int) decayLevelY (0.5f), 3, 100 }),
                                             [] (juce::Colour c) { return c.getAlpha() > 40; }), 20);
}

INSTANTIATE_TEST_SUITE_P (Scales, ScopeDecayGuide, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "dB" : "LIN"; });

TEST (ScopeDecayGuideLimits, APreDelayBeyondTheWindowDrawsNoGuide)
{
    ScopeRig rig;
    rig.set ("zoom", 1.0f);         // a 0.2 s window
    rig.set ("predelay", 200.0f);   // the guide would start at its very end
    rig.tick();
    EXPECT_EQ (widgettest::countVisiblePixels (rig.display->phosphorImage), 0);
}

//==============================================================================
class ScopeDecayCapture : public ::testing::TestWithParam<bool> {};

TEST_P (ScopeDecayCapture, ABurstThroughTheReverbIsDrawnInsideTheAxis)
{
    const auto db = GetParam();
    ScopeRig rig;
    rig.set ("scale", db ? 1.0f : 0.0f);

    const auto burst = burstThenSilence (2400);
    auto& d = *rig.display;
    for (int t = 0; t < 120 && ! (d.envelopePoints > 0 && ! d.capturing && d.capturePosition == d.envelopePoints); ++t)
        rig.run (burst, 1);

    ASSERT_EQ (d.capturePosition, 400);
    EXPECT_GT (d.inputEnvelope[0], 0.1f);   // the onset opened the capture
    EXPECT_GT (*std::max_element (d.wetEnvelope.begin(), d.wetEnvelope.end()), 0.01f);

    // The capture's maximum sits at 0.9 (LIN) or at the top (dB); the glow reaches about 8 pixels
    // beyond a trace's centre line.
    const auto& image = d.phosphorImage;
    const auto top = decayLevelY (db ? 1.0f : 0.9f);
    const auto bounds = visibleBounds (image, 8);
    EXPECT_GE (bounds.getY(), top - 9.0f);
    EXPECT_LE (bounds.getBottom(), decayLevelY (0.0f) + 9.0f);
    EXPECT_LE (bounds.getX(), 2);
    EXPECT_GE (bounds.getRight(), width - 3);
    EXPECT_GT (maxAlpha (image, { 0, (int) top - 3, width, 7 }), 200);

    // The wet trace's core is in phosphor, the input's in the input colour.
    const auto isCore = [] (juce::Colour want)
    {
        return [want] (juce::Colour c)
        {
            return c.getAlpha() == 255 && std::abs (c.getRed() - want.getRed()) < 4
                && std::abs (c.getGreen() - want.getGreen()) < 4 && std::abs (c.getBlue() - want.getBlue()) < 4;
        };
    };
    EXPECT_GT (widgettest::countPixelsWhere (image, isCore (phosphorColour)), 100);
    EXPECT_GT (widgettest::countPixelsWhere (image, isCore (inputColour)), 100);

    saveDisplayPicture (rig.snapshot(), db ? "decay-burst-db-916" : "decay-burst-lin-916");
}

INSTANTIATE_TEST_SUITE_P (Scales, ScopeDecayCapture, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "dB" : "LIN"; });

TEST (ScopeDecayLevels, LinearAndDbAxes)
{
    ScopeRig rig;
    auto& d = *rig.display;
    EXPECT_FLOAT_EQ (d.levelToScreen (0.5f, 0.5f), 0.9f);
    EXPECT_FLOAT_EQ (d.levelToScreen (2.0f, 0.5f), 1.12f);
    EXPECT_FLOAT_EQ (d.levelToScreen (0.0f, 0.5f), 0.0f);

    d.dbScale = true;
    EXPECT_FLOAT_EQ (d.levelToScreen (0.5f, 0.5f), 1.0f);
    EXPECT_NEAR (d.levelToScreen (0.05f, 0.5f), 2.0f / 3.0f, 1.0e-6f);   // 20 dB down
    EXPECT_FLOAT_EQ (d.levelToScreen (0.0f, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ (d.levelToScreen (5.0f, 0.5f), 1.0f);
}

//==============================================================================
TEST (ScopeWaveView, ASineTriggersOnItsRisingZeroCrossing)
{
    ScopeRig rig;
    rig.set ("view", 1.0f);
    // A period of exactly 100 samples, computed from the phase alone so that every period is
    // bit for bit the same.
    const StereoSignal signal = [] (juce::int64 i)
    {
        const auto v = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (double) (i % 100) / 100.0);
        return std::make_pair (v, v);
    };
    rig.run (signal, 300);                       // the automatic gain settles at 1.5 / 0.5

    EXPECT_NEAR (rig.display->inputWaveGain, 3.0f, 1.0e-4f);

    auto& image = rig.display->phosphorImage;
    const auto upperHalf = juce::Rectangle<int> (0, 0, width, height / 2);

    image.clear (image.getBounds());
    rig.tick();   // the same crossing again
    const auto first = image.getClippedImage (upperHalf).createCopy();

    image.clear (image.getBounds());
    rig.run (signal, 1);   // 15.84 periods later: another crossing of the same sine
    const auto second = image.getClippedImage (upperHalf).createCopy();

    int differing = 0;
    for (int y = 0; y < upperHalf.getHeight(); ++y)
        for (int x = 0; x < width; ++x)
            differing += first.getPixelAt (x, y) != second.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // The trace starts at the crossing on the input's centre line and peaks a quarter period later.
    const auto centre = height * 0.5f - 2.0f * 185.0f * s;
    const auto atStart = columnCentre (first, 0, 200);
    EXPECT_LE (atStart, centre + 3.0f);
    EXPECT_GE (atStart, centre - 20.0f);
    EXPECT_LT (columnCentre (first, 6, 200), atStart - 10.0f);   // rising
    EXPECT_NEAR (columnCentre (first, 24, 200, 0, (int) centre), centre - 1.5f * 185.0f * s, 4.0f);
}

TEST (ScopeWaveView, DcRunsFreeAsAFlatLine)
{
    ScopeRig rig;
    rig.set ("view", 1.0f);
    rig.pushRingSamples ([] (int) { return std::make_pair (0.5f, 0.0f); },
                         [] (int) { return std::make_pair (0.0f, 0.0f); }, 60000);
    rig.tick (300);

    const auto& image = rig.display->phosphorImage;
    const auto expected = height * 0.5f - 2.0f * 185.0f * s - 3.0f * 0.5f * 185.0f * s;
    for (int x : { 0, width / 2, width - 1 })
        EXPECT_NEAR (columnCentre (image, x, 200, 0, height / 2), expected, 1.0f) << x;
}

TEST (ScopeWaveView, ShortTimebasesDrawAtLeastThirtyTwoSamples)
{
    ScopeRig rig;
    rig.set ("view", 1.0f);
    rig.set ("zoom", 1.0f);   // 0.05 ms per division: 24 samples at 48 kHz
    int k = 0;
    rig.pushRingSamples ([&k] (int) { return std::make_pair ((k++ % 32) < 16 ? 0.5f : -0.5f, 0.0f); },
                         [] (int) { return std::make_pair (0.0f, 0.0f); }, 6400);
    rig.tick();
    // 32 samples spread over the width: one square period with its two edges in view.
    const auto bounds = visibleBounds (rig.display->phosphorImage, 200, { 0, 0, width, height / 2 });
    EXPECT_LE (bounds.getX(), 3);
    EXPECT_GE (bounds.getRight(), width - 3);
}

TEST (ScopeWaveView, SilenceRaisesTheGainSlowlyAndALoudSampleDropsItFast)
{
    ScopeRig rig;
    rig.set ("view", 1.0f);
    rig.tick();
    EXPECT_NEAR (rig.display->inputWaveGain, 1.0f + (500.0f - 1.0f) * 0.08f, 0.01f);
    rig.tick (200);
    EXPECT_NEAR (rig.display->inputWaveGain, 500.0f, 0.01f);

    rig.pushRingSamples ([] (int) { return std::make_pair (1.0f, 0.0f); },
                         [] (int) { return std::make_pair (0.0f, 0.0f); }, 2000);
    rig.tick();
    EXPECT_NEAR (rig.display->inputWaveGain, 500.0f + (1.5f - 500.0f) * 0.6f, 0.01f);
}

//==============================================================================
struct XyCase
{
    const char* name;
    float rightSign;
    bool vertical;
};

class ScopeXyView : public ::testing::TestWithParam<XyCase> {};

TEST_P (ScopeXyView, MidGoesUpAndSideGoesRight)
{
    const auto c = GetParam();
    ScopeRig rig;
    rig.set ("view", 2.0f);
    rig.pushRingSamples ([] (int) { return std::make_pair (0.0f, 0.0f); },
                         [c] (int i)
                         {
                             const auto v = 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * i / 96.0);
                             return std::make_pair (v, c.rightSign * v);
                         }, 4000);
    rig.tick (60);

    const auto bounds = visibleBounds (rig.display->phosphorImage, 20);
    const auto thin = c.vertical ? bounds.getWidth() : bounds.getHeight();
    const auto longSide = c.vertical ? bounds.getHeight() : bounds.getWidth();
    EXPECT_LT (thin, 16) << c.name << " " << bounds.toString();
    EXPECT_GT (longSide, 300) << c.name << " " << bounds.toString();

    // Centred on the middle; JUCE's curved joint rounds only one of the two 180-degree turns of
    // a back-and-forth line, which moves the box by half a halo width.
    EXPECT_NEAR (bounds.getCentreX(), width / 2, 4) << c.name << " " << bounds.toString();
    EXPECT_NEAR (bounds.getCentreY(), height / 2, 4) << c.name << " " << bounds.toString();
}

INSTANTIATE_TEST_SUITE_P (Polarity, ScopeXyView,
                          ::testing::Values (XyCase { "mono", 1.0f, true }, XyCase { "opposite", -1.0f, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ScopeXyView, ExactSilenceDrawsNothingAndTheFaintestSignalADot)
{
    // Every point of silence lies in the middle: a trace of no length, which a stroke leaves empty.
    ScopeRig rig;
    rig.set ("view", 2.0f);
    rig.tick (60);
    EXPECT_EQ (widgettest::countVisiblePixels (rig.display->phosphorImage), 0);
    saveDisplayPicture (rig.snapshot(), "xy-silence-916");

    // One sample a hair off the middle gives the trace a length: a dot in the middle, as JUCE strokes it.
    rig.pushRingSamples ([] (int) { return std::make_pair (0.0f, 0.0f); },
                         [] (int i) { return std::make_pair (i == 0 ? 1.0e-7f : 0.0f, 0.0f); }, 1);
    rig.tick();
    const auto dot = visibleBounds (rig.display->phosphorImage, 8);
    EXPECT_FALSE (dot.isEmpty());
    EXPECT_LT (dot.getWidth(), 16) << dot.toString();
    EXPECT_NEAR (dot.getCentreX(), width / 2, 2) << dot.toString();
    EXPECT_NEAR (dot.getCentreY(), height / 2, 2) << dot.toString();
}

TEST (ScopeXyGain, SilenceDrivesTheAutoGainToItsCapAndTheZoomSetsItByHand)
{
    ScopeRig rig;
    rig.set ("view", 2.0f);
    rig.tick (400);
    EXPECT_NEAR (rig.display->xyGain, 800.0f, 0.01f);

    rig.set ("zoom", 0.5f);
    rig.tick();
    EXPECT_NEAR (rig.display->xyGain, 10.0f, 1.0e-4f);
}

//==============================================================================
struct GlowCase
{
    juce::Colour colour;
    bool green;
};

class ScopeGlow : public ::testing::TestWithParam<GlowCase> {};

TEST_P (ScopeGlow, PhosphorGlowsGreenAndAnyOtherColourAmber)
{
    const auto c = GetParam();
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (image);
        juce::Path line;
        line.startNewSubPath (20.0f, 50.0f);
        line.lineTo (180.0f, 50.0f);
        ScopeDisplay::strokeGlowPath (g, line, c.colour, 10.0f, 1.0f);
    }

    EXPECT_EQ (image.getPixelAt (100, 50), c.colour);   // the core is the caller's colour

    const auto glow = image.getPixelAt (100, 62);   // beyond the inner glow, inside the outer one
    EXPECT_GT (glow.getAlpha(), 80);
    if (c.green)
    {
        EXPECT_GT (glow.getGreen(), glow.getRed() + 40);
    }
    else
    {
        EXPECT_GT (glow.getRed(), glow.getGreen());
        EXPECT_GT (glow.getRed(), 2 * glow.getBlue());
    }

    // The halo reaches 17 pixels out, 3.4 times half the thickness; nothing lies beyond it.
    EXPECT_GT (image.getPixelAt (100, 66).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100, 69).getAlpha(), 0);
}

INSTANTIATE_TEST_SUITE_P (Colours, ScopeGlow,
                          ::testing::Values (GlowCase { phosphorColour, true }, GlowCase { inputColour, false },
                                             GlowCase { juce::Colours::white, false }));

//==============================================================================
TEST (ScopeGarbage, NonFiniteAndHugeRingValuesDrawAsSilence)
{
    const float garbage[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };
    const auto valueAt = [&garbage] (int i) { return i % 7 == 3 ? garbage[(i / 7) % 5] : 0.0f; };

    for (int view = 0; view < 3; ++view)
    {
        ScopeRig rig;
        rig.set ("view", (float) view);
        rig.pushRingSamples ([&] (int i) { return std::make_pair (valueAt (i), 0.0f); },
                             [&] (int i) { return std::make_pair (valueAt (i), valueAt (i + 1)); }, 70000);
        for (int i = 0; i < 50; ++i)
            rig.pushEnvelopeFrame (valueAt (i), valueAt (i + 2));
        rig.tick (3);

        auto& d = *rig.display;
        for (auto gain : { d.inputWaveGain, d.wetWaveGain, d.xyGain })
            EXPECT_TRUE (std::isfinite (gain)) << view;

        // Silence: flat lines on the centre lines (WAVE), nothing at all (X-Y), the guide (DECAY).
        const auto bounds = visibleBounds (d.phosphorImage, 8);
        if (view == 1)
        {
            EXPECT_EQ (maxAlpha (d.phosphorImage, { 0, height / 2 - 20, width, 40 }), 0);
        }
        if (view == 2)
        {
            EXPECT_EQ (widgettest::countVisiblePixels (d.phosphorImage), 0);
        }
        EXPECT_GE (bounds.getY(), 0);
        EXPECT_TRUE (d.phosphorImage.getBounds().contains (bounds)) << view;
        EXPECT_EQ (widgettest::countVisiblePixels (rig.snapshot()) > 0, true);
    }
}
} // namespace

//==============================================================================
// The views draw their traces with their own rasteriser; it must look like strokeGlowPath's
// four JUCE strokes with curved joints and rounded ends.
struct TraceShape
{
    const char* name;
    std::function<juce::Path()> make;
    float thickness;
    bool drawsNothing = false;
};

std::ostream& operator<< (std::ostream& out, const TraceShape& c) { return out << c.name; }

class ScopeGlowRenderer : public ::testing::TestWithParam<TraceShape> {};

TEST_P (ScopeGlowRenderer, MatchesTheFourJuceStrokes)
{
    const auto c = GetParam();
    const auto path = c.make();

    for (auto colour : { phosphorColour, inputColour })
    {
        juce::Image expected (juce::Image::ARGB, 300, 200, true);
        {
            juce::Graphics g (expected);
            ScopeDisplay::strokeGlowPath (g, path, colour, c.thickness, 0.9f);
        }

        juce::Image actual (juce::Image::ARGB, 300, 200, true);
        GlowPolylineRenderer renderer;
        renderer.draw (actual, path, ScopeDisplay::makeGlowPasses (colour, c.thickness, 0.9f));

        // The pixels agree but for anti-aliased rims and the narrow gaps where many strokes cross.
        int worst = 0, farOff = 0;   // the sharpest turns of JUCE's curved joints are polygons
        double total = 0.0;
        int covered = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
            {
                const auto e = expected.getPixelAt (x, y);
                const auto a = actual.getPixelAt (x, y);
                const auto difference = std::max ({ std::abs (e.getAlpha() - a.getAlpha()),
                                                    std::abs ((int) e.getRed() * e.getAlpha() - (int) a.getRed() * a.getAlpha()) / 255,
                                                    std::abs ((int) e.getGreen() * e.getAlpha() - (int) a.getGreen() * a.getAlpha()) / 255 });
                worst = std::max (worst, difference);
                farOff += difference > 32 ? 1 : 0;
                total += difference;
                covered += e.getAlpha() > 0 ? 1 : 0;
            }

        EXPECT_LE (worst, 96) << c.name;
        EXPECT_LT (farOff, std::max (3, covered / 50)) << c.name;
        EXPECT_LT (total / std::max (covered, 1), 4.0) << c.name;
        EXPECT_NEAR (widgettest::countVisiblePixels (actual), covered, covered * 0.05) << c.name;
        EXPECT_EQ (covered == 0, c.drawsNothing) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Shapes, ScopeGlowRenderer, ::testing::Values (
    TraceShape { "sine", []
    {
        juce::Path p;
        for (int x = 0; x <= 280; ++x)
        {
            const juce::Point<float> point (10.0f + (float) x, 100.0f - 60.0f * std::sin ((float) x * 0.05f));
            if (x == 0) p.startNewSubPath (point); else p.lineTo (point);
        }
        return p;
    }, 4.5f },
    TraceShape { "zigzag", []
    {
        juce::Path p;
        juce::Random random (5);
        p.startNewSubPath (150.0f, 100.0f);
        for (int i = 0; i < 60; ++i)
            p.lineTo (40.0f + random.nextFloat() * 220.0f, 30.0f + random.nextFloat() * 140.0f);
        return p;
    }, 3.5f },
    TraceShape { "thin", []
    {
        juce::Path p;
        p.startNewSubPath (20.0f, 180.0f);
        p.lineTo (280.0f, 20.5f);
        p.lineTo (280.0f, 170.0f);
        return p;
    }, 1.2f },
    // JUCE strokes a sub-path whose points all coincide as nothing, round caps or not; one that
    // ends the least amount away from its start is a dot, and a trace that pauses is unchanged.
    TraceShape { "still", []
    {
        juce::Path p;
        p.startNewSubPath (150.0f, 100.0f);
        for (int i = 0; i < 500; ++i)
            p.lineTo (150.0f, 100.0f);
        return p;
    }, 3.5f, true },
    TraceShape { "lonePoint", []
    {
        juce::Path p;
        p.startNewSubPath (150.0f, 100.0f);
        return p;
    }, 3.5f, true },
    TraceShape { "stillBesideMoving", []
    {
        juce::Path p;
        p.startNewSubPath (60.0f, 50.0f);
        p.lineTo (60.0f, 50.0f);
        p.lineTo (60.0f, 50.0f);
        p.startNewSubPath (100.0f, 150.0f);
        p.lineTo (250.0f, 120.0f);
        p.startNewSubPath (200.0f, 40.0f);
        return p;
    }, 3.5f },
    TraceShape { "pausing", []
    {
        juce::Path p;
        p.startNewSubPath (80.0f, 100.0f);
        for (int i = 0; i < 20; ++i)
            p.lineTo (80.0f, 100.0f);
        p.lineTo (200.0f, 60.0f);
        for (int i = 0; i < 20; ++i)
            p.lineTo (200.0f, 60.0f);
        p.lineTo (220.0f, 150.0f);
        return p;
    }, 3.5f },
    TraceShape { "faint", []
    {
        juce::Path p;
        p.startNewSubPath (150.0f, 100.0f);
        for (int i = 0; i < 50; ++i)
            p.lineTo (150.0f, 100.0f);
        p.lineTo (150.0f, 100.00001f);
        return p;
    }, 3.5f }),
    [] (const auto& info) { return std::string (info.param.name); });
