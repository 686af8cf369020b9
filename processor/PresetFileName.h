#pragma once

#include <juce_core/juce_core.h>

namespace halvex
{
    // The name of the file a preset is saved under: JUCE's legal file name of the preset name,
    // without control characters, cut at a character boundary so that it and the hidden
    // temporary file it is written through both fit a Linux file name; then ".halvexpreset".
    juce::String makePresetFileName (const juce::String& presetName);
}
