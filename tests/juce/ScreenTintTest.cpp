#include "ScreenTint.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace widgettest;

TEST (ScreenTint, LevelZeroDrawsNothing)
{
    ScreenTint tint;
    tint.setLevel (0.0f);
    EXPECT_EQ (countVisiblePixels (render (tint, 955, 762)), 0);
    EXPECT_FALSE (takesClicks (tint));
}

TEST (ScreenTint, FullLevelIsTwiceAsStrongAtTheEdgeAsAtTheCentre)
{
    ScreenTint tint;   // level 1 from construction
    const auto image = render (tint, 955, 762);   // the glass at half size

    const auto centre = image.getPixelAt (477, 381);
    EXPECT_EQ (centre.getAlpha(), 51);
    EXPECT_NEAR (centre.getRed(), 0x0c, 3);    // colour bytes lose precision at low alpha
    EXPECT_NEAR (centre.getGreen(), 0x29, 3);

    // Beyond 0.62 w from the centre, just inside the rounded corner (radius 30 at this size).
    EXPECT_EQ (image.getPixelAt (12, 12).getAlpha(), 102);
    EXPECT_EQ (image.getPixelAt (942, 749).getAlpha(), 102);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);   // outside the corner's arc
}

TEST (ScreenTint, HalfLevelHalvesBothAlphas)
{
    ScreenTint tint;
    tint.setLevel (0.5f);
    const auto image = render (tint, 955, 762);
    EXPECT_EQ (image.getPixelAt (477, 381).getAlpha(), 26);   // 0.1 x 255 = 25.5, rounded
    EXPECT_EQ (image.getPixelAt (12, 12).getAlpha(), 51);
}

TEST (ScreenTint, SetLevelIgnoresChangesOfAtMostTwoThousandths)
{
    ScreenTint tint;
    tint.setBounds (0, 0, 191, 152);
    auto& repaints = RepaintCounter::attachTo (tint);

    tint.setLevel (0.5f);
    EXPECT_EQ (repaints.requests, 1);

    tint.setLevel (0.5015f);
    EXPECT_EQ (tint.getLevel(), 0.5f);
    EXPECT_EQ (repaints.requests, 1);

    tint.setLevel (0.503f);
    EXPECT_EQ (tint.getLevel(), 0.503f);
    EXPECT_EQ (repaints.requests, 2);
}

TEST (ScreenTint, ZeroSizedTintDrawsNothing)
{
    ScreenTint tint;
    EXPECT_EQ (countVisiblePixels (render (tint, 0, 0)), 0);
}
