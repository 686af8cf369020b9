/*
 * Builds the panel typeface once from the embedded font bytes, checking first that FreeType can
 * open them. It falls back to the default sans-serif typeface if the bytes fail or yield an
 * unnamed face, then hands out fonts sized from that typeface.
 */
#include "PanelTypeface.h"

#include <BinaryData.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
    // JUCE 7 dereferences a failed FreeType face, so bytes that are not a font would crash it:
    // ask FreeType first.
    bool isLoadableFont (const void* fontData, size_t fontDataSize)
    {
        // Null or empty data is rejected without starting FreeType.
        if (fontData == nullptr || fontDataSize == 0)
            return false;

        FT_Library library = nullptr;
        if (FT_Init_FreeType (&library) != 0)
            return false;

        FT_Face face = nullptr;
        // Face index 0 opens the first face in the data. The face and the library are both
        // released before returning, so the check keeps nothing open.
        const auto loaded = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (fontData),
                                                (FT_Long) fontDataSize, 0, &face) == 0;
        if (loaded)
            FT_Done_Face (face);

        FT_Done_FreeType (library);
        return loaded;
    }
}

juce::Typeface::Ptr createTypefaceOrDefault (const void* fontData, size_t fontDataSize)
{
    juce::Typeface::Ptr typeface;

    if (isLoadableFont (fontData, fontDataSize))
        typeface = juce::Typeface::createSystemTypefaceFor (fontData, fontDataSize);

    // A typeface without a name has no face behind it and would draw nothing.
    if (typeface == nullptr || typeface->getName().isEmpty())
        typeface = juce::Font::getDefaultTypefaceForFont (juce::Font (juce::Font::getDefaultSansSerifFontName(),
                                                                      12.0f, juce::Font::plain));

    return typeface;
}

juce::Typeface::Ptr getPanelTypeface()
{
    // A function-local static is built once, with initialisation thread-safe since C++11, and kept
    // until exit, so every call returns the same typeface.
    static const juce::Typeface::Ptr panelTypeface
        = createTypefaceOrDefault (BinaryData::BarlowSemiCondensedMedium_ttf,
                                   (size_t) BinaryData::BarlowSemiCondensedMedium_ttfSize);
    return panelTypeface;
}

juce::Font getPanelFontWithHeight (float height)
{
    return juce::Font (getPanelTypeface()).withHeight (height);
}

juce::Font getPanelFont (float nominalSize)
{
    // For example, nominal size 50 gives a font height of 50 x 1.18 = 59.
    return getPanelFontWithHeight (nominalSize * panelFontHeightFactor);
}
