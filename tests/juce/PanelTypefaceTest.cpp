/*
 * Checks that the panel typeface is loaded once from embedded font data and then shared, that
 * panel fonts built from it get the expected heights, and that font bytes which cannot be read
 * still give a usable default typeface.
 */
#include "PanelTypeface.h"

#include <gtest/gtest.h>

TEST (PanelTypeface, IsOneSharedTypefaceFromTheEmbeddedFont)
{
    const auto first = getPanelTypeface();
    const auto second = getPanelTypeface();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first.get(), second.get());
    EXPECT_TRUE (first->getName().startsWith ("Barlow Semi Condensed")) << first->getName();
}

TEST (PanelTypeface, PanelFontIsTheTypefaceAtNominalSizeTimesOnePointOneEight)
{
    const auto font = getPanelFont (56.0f);
    // getPanelFont scales the nominal size, so 56 gives a height of 56 × 1.18 = 66.08, while
    // getPanelFontWithHeight uses its argument as the height unchanged.
    EXPECT_FLOAT_EQ (font.getHeight(), 56.0f * 1.18f);
    EXPECT_EQ (font.getTypefacePtr().get(), getPanelTypeface().get());

    const auto direct = getPanelFontWithHeight (20.0f);
    EXPECT_FLOAT_EQ (direct.getHeight(), 20.0f);
    EXPECT_EQ (direct.getTypefacePtr().get(), getPanelTypeface().get());
    EXPECT_GT (direct.getStringWidthFloat ("200"), 0.0f);
}

TEST (PanelTypeface, UnreadableFontBytesFallBackToTheDefaultTypeface)
{
    const char garbage[] = "this is not a font file";
    const auto fromGarbage = createTypefaceOrDefault (garbage, sizeof (garbage));
    const auto fromNothing = createTypefaceOrDefault (nullptr, 0);

    for (const auto& typeface : { fromGarbage, fromNothing })
    {
        ASSERT_NE (typeface, nullptr);
        EXPECT_FALSE (typeface->getName().isEmpty());
        EXPECT_GT (juce::Font (typeface).withHeight (20.0f).getStringWidthFloat ("A"), 0.0f);
    }
}
