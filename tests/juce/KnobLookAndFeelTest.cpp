/*
 * Tests that KnobLookAndFeel turns a cap image to the slider's angle, picks the small or big cap
 * from the KnobSlider flag, fits the cap to the shorter side and draws only a shadow when given no
 * image. Each test renders a component with the widgettest helpers and measures pixels:
 * pointerAngle finds the pointer's direction from the centroid of near-white pixels, and
 * angleDifference compares two angles modulo 360. The fixture shares one look-and-feel between a
 * big and a small knob and detaches it from both before it is destroyed. The last test saves a
 * sheet of reference pictures.
 */
#include "KnobLookAndFeel.h"
#include "KnobSlider.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace widgettest;

namespace
{
    // Radians per degree: multiplying turns degrees into radians, dividing turns radians back into
    // degrees.
    constexpr float degrees = 0.017453292f;

    // A stand-in cap: a coloured disc filling the square with a white pointer from the centre up.
    juce::Image makeCap (juce::Colour body, int size = 512)
    {
        // The last argument clears the image, so everything outside the disc stays fully
        // transparent.
        juce::Image cap (juce::Image::ARGB, size, size, true);
        juce::Graphics g (cap);
        const auto s = (float) size;
        g.setColour (body);
        // The disc is inset by 1 % on each side, so at 512 pixels it is about 502 wide.
        g.fillEllipse (s * 0.01f, s * 0.01f, s * 0.98f, s * 0.98f);
        g.setColour (juce::Colours::white);
        // The bar is centred on x at 0.5 and runs from 6 % to 42 % of the height, wholly above the
        // centre, so on an unturned cap its centroid lies straight up, at angle 0.
        g.fillRect (s * 0.48f, s * 0.06f, s * 0.04f, s * 0.36f);
        return cap;
    }

    // The two body colours differ so a test can tell which cap was drawn from the colour of one
    // pixel.
    const juce::Colour bigBody (0xff902020);     // red: the big cap
    const juce::Colour smallBody (0xff203090);   // blue: the small cap

    /** Direction, in degrees (0 up, clockwise), from the component centre to the white pointer. */
    float pointerAngle (const juce::Image& image)
    {
        // Sums of pixel centres, averaged below into the pointer's centroid.
        double sx = 0.0, sy = 0.0;
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Only near-opaque, near-white pixels count, which leaves out both bodies, whose
                // darker channels are far below 230, and the black shadow.
                if (c.getAlpha() > 250 && c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230)
                {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++n;
                }
            }
        // With no pointer pixels the result is NaN, and since every comparison with NaN is false,
        // the test's EXPECT_LT then fails.
        if (n == 0)
            return std::nanf ("");
        const auto dx = sx / n - image.getWidth() * 0.5;
        const auto dy = sy / n - image.getHeight() * 0.5;
        // Image y grows downwards, so -dy points up and swapping atan2's usual arguments gives 0
        // for up and positive for clockwise: a pointer straight to the right has dx > 0, dy = 0
        // and gives 90.
        return (float) (std::atan2 (dx, -dy) / degrees);
    }

    float angleDifference (float a, float b)
    {
        // remainder wraps the difference into -180 .. 180, so 179 and -179 differ by 2, not 358.
        return std::abs (std::remainder (a - b, 360.0f));
    }

    struct LookFixture : ::testing::Test
    {
        // Declared before the knobs, so it is built before them and destroyed after them.
        KnobLookAndFeel look { makeCap (bigBody), makeCap (smallBody) };
        // The constructor flag becomes KnobSlider::smallKnob, which the look-and-feel uses to
        // choose between the caps.
        KnobSlider bigKnob { false };
        KnobSlider smallKnob { true };

        LookFixture()
        {
            for (auto* k : { &bigKnob, &smallKnob })
            {
                k->setLookAndFeel (&look);
                // With the range 0 .. 1 the value is the proportion of the way from the start
                // angle to the end angle.
                k->setRange (0.0, 1.0);
                // -150 .. +150 degrees, stored as non-negative angles as juce::Slider expects.
                k->setRotaryParameters ((360.0f - 150.0f) * degrees, (360.0f + 150.0f) * degrees, true);
            }
        }
        // Detaches the look-and-feel so neither knob still refers to it when the members are torn
        // down.
        ~LookFixture() override
        {
            bigKnob.setLookAndFeel (nullptr);
            smallKnob.setLookAndFeel (nullptr);
        }
    };
}

// The angle moves linearly over the 300 degrees: position 0.25 gives -150 + 0.25 × 300 = -75.
TEST_F (LookFixture, CapTurnsFromTheStartAngleToTheEndAngle)
{
    const struct { double position; float expectedDeg; } cases[] = {
        { 0.0, -150.0f }, { 0.5, 0.0f }, { 1.0, 150.0f }, { 0.25, -75.0f },
    };

    for (const auto& c : cases)
    {
        bigKnob.setValue (c.position, juce::dontSendNotification);
        const auto image = render (bigKnob, 240, 240);
        // Allows one degree of error from antialiasing and the pixel centroid.
        EXPECT_LT (angleDifference (pointerAngle (image), c.expectedDeg), 1.0f) << "position " << c.position;
    }
}

// Calls drawRotarySlider directly with a negative start angle, which is not shifted into the
// non-negative range: at proportion 1.0 the pointer must sit at the end angle, 170 degrees.
TEST_F (LookFixture, DrawRotarySliderUsesTheAnglesAsGivenInRadians)
{
    juce::Image image (juce::Image::ARGB, 240, 240, true);
    {
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, 240, 240, 1.0f, -170.0f * degrees, 170.0f * degrees, bigKnob);
    }
    EXPECT_LT (angleDifference (pointerAngle (image), 170.0f), 1.0f);
}

TEST_F (LookFixture, SmallKnobsGetTheSmallCapAndEverythingElseTheBigOne)
{
    // A plain juce::Slider, not a KnobSlider, which must get the big cap.
    juce::Slider plain (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    plain.setLookAndFeel (&look);

    // Beside the centre, away from the pointer (at -150 degrees, down and to the left).
    const auto centreOf = [] (juce::Component& c) { return render (c, 240, 240).getPixelAt (140, 100); };
    EXPECT_EQ (centreOf (bigKnob), bigBody);
    EXPECT_EQ (centreOf (smallKnob), smallBody);
    EXPECT_EQ (centreOf (plain), bigBody);

    // Detached here because this slider is destroyed at the end of the test body.
    plain.setLookAndFeel (nullptr);
}

TEST_F (LookFixture, NonSquareKnobDrawsTheCapAtItsShorterSideCentred)
{
    // The component is 60 pixels wider than tall, so a cap stretched to the width would still
    // cover the points 104 pixels to either side.
    const auto image = render (bigKnob, 300, 240);   // cap diameter 200 around (150, 120)
    // The red body and the white pointer both have red above 0x70; the transparent background and
    // the black shadow have none.
    const auto isCap = [&image] (int x, int y) { return image.getPixelAt (x, y).getRed() > 0x70; };

    // Inside at 95 and outside at 104 from the centre, horizontally and vertically, around a rim
    // at 100.
    EXPECT_TRUE (isCap (150 - 95, 120));
    EXPECT_TRUE (isCap (150 + 95, 120));
    EXPECT_FALSE (isCap (150 - 104, 120));
    EXPECT_FALSE (isCap (150 + 104, 120));
    EXPECT_TRUE (isCap (150, 120 + 95));
    EXPECT_FALSE (isCap (150, 120 + 104));
}

// Empty images for both caps, so only the shadow can appear.
TEST (KnobLookAndFeel, WithoutAnImageOnlyTheShadowIsDrawn)
{
    KnobLookAndFeel look { juce::Image(), juce::Image() };
    KnobSlider knob (false);
    knob.setLookAndFeel (&look);
    const auto image = render (knob, 240, 240);   // size 200: shadow centre (123, 129), radius 112
    knob.setLookAndFeel (nullptr);

    // Every visible pixel is black: there is no cap.
    EXPECT_EQ (countPixelsWhere (image, [] (juce::Colour c) { return c.getAlpha() > 0 && c.getRed() + c.getGreen() + c.getBlue() > 0; }), 0);

    // Alpha is about 140 at the shadow's centre and falls to about 128 at 96 pixels out, then
    // reaches 0 just past the radius of 112 while still above 0 at 108.
    EXPECT_NEAR (image.getPixelAt (123, 129).getAlpha(), 140, 2);
    EXPECT_NEAR (image.getPixelAt (123 + 96, 129).getAlpha(), 128, 2);   // pixel centre at 0.862 of the radius
    EXPECT_EQ (image.getPixelAt (123, 129 + 113).getAlpha(), 0);         // past the rim
    EXPECT_EQ (image.getPixelAt (123 - 113, 129).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (123, 129 + 108).getAlpha(), 0);
}

// Passes as long as neither a zero-sized render nor a direct draw with zero width and height
// crashes.
TEST (KnobLookAndFeel, ZeroSizedKnobDoesNotCrash)
{
    KnobLookAndFeel look { makeCap (bigBody), makeCap (smallBody) };
    KnobSlider knob (false);
    knob.setLookAndFeel (&look);
    render (knob, 0, 0);
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    look.drawRotarySlider (g, 0, 0, 0, 0, 0.5f, 0.0f, 1.0f, knob);
    knob.setLookAndFeel (nullptr);
    SUCCEED();
}

// A default-constructed look-and-feel, whose caps the test expects to be built in.
TEST (KnobLookAndFeel, EmbeddedCapsAreDrawnOverTheShadow)
{
    KnobLookAndFeel look;
    KnobSlider big (false), small (true);
    for (auto* k : { &big, &small })
        k->setLookAndFeel (&look);

    const auto bigImage = render (big, 240, 240);
    const auto smallImage = render (small, 240, 240);
    big.setLookAndFeel (nullptr);
    small.setLookAndFeel (nullptr);

    // The cap covers the centre opaquely; the shadow alone would be black at alpha 140.
    EXPECT_EQ (bigImage.getPixelAt (120, 150).getAlpha(), 255);
    // The cap itself must be opaque at the centre, for the small knob as well as the big one.
    EXPECT_EQ (smallImage.getPixelAt (120, 150).getAlpha(), 255);
    // Brighter than 0.2, which the black shadow alone could not be.
    EXPECT_GT (bigImage.getPixelAt (120, 150).getBrightness(), 0.2f);

    // Every fourth pixel in each direction gives 3600 samples; over 100 of them must differ, so
    // the two caps cannot be the same picture.
    int differing = 0;
    for (int y = 0; y < 240; y += 4)
        for (int x = 0; x < 240; x += 4)
            differing += bigImage.getPixelAt (x, y) != smallImage.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 100);
}

// Draws each cap at the start, middle and end of a range running from -150 to +158 degrees, the
// big one at 276 pixels and the small one at 132, and saves them as one sheet on a grey ground.
TEST (KnobLookAndFeel, WritesReferencePicturesAtStartMiddleAndEnd)
{
    KnobLookAndFeel look;
    std::vector<juce::Image> pictures;

    for (const auto smallCap : { false, true })
    {
        KnobSlider knob (smallCap);
        knob.setLookAndFeel (&look);
        knob.setRange (0.0, 1.0);
        knob.setRotaryParameters ((360.0f - 150.0f) * degrees, (360.0f + 158.0f) * degrees, true);

        for (const auto position : { 0.0, 0.5, 1.0 })
        {
            knob.setValue (position, juce::dontSendNotification);
            pictures.push_back (render (knob, smallCap ? 132 : 276, smallCap ? 132 : 276));
        }
        knob.setLookAndFeel (nullptr);
    }

    EXPECT_TRUE (savePicture (makeSheet (pictures, juce::Colour (0xffc9c7c1)), "knobs"));
}
