#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// The panel's lettering: one process-wide typeface made from the embedded Barlow font.

/** Text set in the panel font at nominal size S is S x this factor tall. */
constexpr float panelFontHeightFactor = 1.18f;

/** A new reference to the panel typeface; created on the first call and kept until exit. */
juce::Typeface::Ptr getPanelTypeface();

/** Builds a typeface from font-file bytes; falls back to JUCE's default sans-serif typeface when
    the bytes hold no usable font, so callers always get something that can draw text. */
juce::Typeface::Ptr createTypefaceOrDefault (const void* fontData, size_t fontDataSize);

/** The panel font at a nominal size (height = nominalSize x panelFontHeightFactor). */
juce::Font getPanelFont (float nominalSize);

/** The panel font with its height given directly, without the nominal-size factor. */
juce::Font getPanelFontWithHeight (float height);
