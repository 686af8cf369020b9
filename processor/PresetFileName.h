#pragma once

#include <juce_core/juce_core.h>

namespace halvex
{
    // The name of the file a preset is saved under: JUCE's legal file name of the preset name,
    // without control characters, cut at a character boundary so that it and the hidden
    // temporary file it is written through both fit a Linux file name; then ".halvexpreset".
    juce::String makePresetFileName (const juce::String& presetName);

    // The text with every UTF-16 surrogate code point (U+D800 to U+DFFF, which pasted text can
    // carry) replaced: a high one followed by a low one by the character the pair stands for,
    // any other by U+FFFD. Such code points are not UTF-8, so neither a file name nor a preset
    // file could hold them.
    juce::String withoutSurrogates (const juce::String& text);
}
