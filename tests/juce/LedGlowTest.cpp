#include "LedGlow.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace widgettest;

TEST (LedGlow, OffDrawsNothing)
{
    LedGlow lamp;
    EXPECT_EQ (countVisiblePixels (render (lamp, 100, 100)), 0);
    EXPECT_FALSE (takesClicks (lamp));
}

TEST (LedGlow, OnDrawsACentredCircleOfTheWidthFadingFromWarmWhiteToRed)
{
    LedGlow lamp;
    lamp.on = true;
    const auto image = render (lamp, 100, 160);   // taller than wide: circle of diameter 100 at y 80

    const auto core = image.getPixelAt (50, 80);
    EXPECT_NEAR (core.getAlpha(), 0xf2, 2);
    EXPECT_GT (core.getRed(), 0xf8);
    EXPECT_GT (core.getGreen(), 0xc0);   // 0xd7 at the exact centre, falling fast towards red
    EXPECT_GT (core.getBlue(), 0xa8);

    const auto ring = image.getPixelAt (50 + 21, 80);   // at 0.42 of the radius
    EXPECT_GT (ring.getRed(), ring.getGreen() + 150);

    EXPECT_EQ (image.getPixelAt (50, 28).getAlpha(), 0);    // above the circle
    EXPECT_EQ (image.getPixelAt (50, 132).getAlpha(), 0);   // below it
    EXPECT_GT (image.getPixelAt (50, 40).getAlpha(), 0);
}

TEST (LedGlow, WritesReferencePicture)
{
    LedGlow lamp;
    lamp.on = true;
    EXPECT_TRUE (savePicture (makeSheet ({ render (lamp, 194, 194) }), "lamp_on"));
}
