/*
 * Checks by rendering that the indicator's tag moves between two slots, keeps its fill and its
 * letter, and scales with the component, then writes a sheet of both slots.
 */
#include "AbIndicator.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace widgettest;

namespace
{
    // Scans column x from the top and returns the first row whose alpha passes 128, or -1 when
    // nothing in the column is that opaque.
    int firstTagRow (const juce::Image& image, int x)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 128)
                return y;
        return -1;
    }

    int countLightPixels (const juce::Image& image)
    {
        return countPixelsWhere (image, [] (juce::Colour c) { return c.getBrightness() > 0.8f; });
    }
}

TEST (AbIndicator, SlotBSitsFiftyFourDesignUnitsBelowSlotA)
{
    AbIndicator tag;
    EXPECT_FALSE (takesClicks (tag));

    const auto a = render (tag, 190, 136);   // one pixel per design unit
    tag.activeSlot = 1;
    const auto b = render (tag, 190, 136);
    // A slot number other than 0 or 1, here 7, is expected to draw in slot B's place.
    tag.activeSlot = 7;
    const auto other = render (tag, 190, 136);

    EXPECT_EQ (firstTagRow (a, 117), 13);
    // Row 67 minus row 13 gives the 54-unit gap the test name states.
    EXPECT_EQ (firstTagRow (b, 117), 67);
    EXPECT_EQ (firstTagRow (other, 117), 67);
    const auto fill = a.getPixelAt (117, 13);
    EXPECT_EQ (fill.getAlpha(), 0xf5);
    EXPECT_NEAR (fill.getRed(), 0x2c, 2);
    EXPECT_NEAR (fill.getGreen(), 0x46, 2);
    EXPECT_NEAR (fill.getBlue(), 0x50, 2);

    // Both tags carry their letter; the letters differ.
    EXPECT_GT (countLightPixels (a), 40);
    EXPECT_GT (countLightPixels (b), 40);
    EXPECT_NE (countLightPixels (a), countLightPixels (b));

    // At twice the size everything doubles.
    tag.activeSlot = 1;
    const auto big = render (tag, 380, 272);
    // At twice the size, slot B starts at 2 × 67 = 134, which matches the top of the bounds that
    // getTagBounds reports.
    EXPECT_EQ (firstTagRow (big, 234), 134);
    EXPECT_EQ (tag.getTagBounds (1), juce::Rectangle<float> (146.0f, 134.0f, 176.0f, 100.0f));
}

TEST (AbIndicator, WritesReferencePictures)
{
    AbIndicator tag;
    const auto a = render (tag, 190, 136);
    tag.activeSlot = 1;
    const auto b = render (tag, 190, 136);
    EXPECT_TRUE (savePicture (makeSheet ({ a, b }), "ab_tag"));
}
