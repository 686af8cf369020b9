#pragma once

#include <juce_core/juce_core.h>

// Value-to-text and text-to-value functions of the host parameters.
// Values are in real units (seconds, milliseconds, factor, percent, Hz, zoom fraction).
// The text functions never fail: text without a number reads as 0, and every result is finite,
// so the parameter's own clamping always lands inside its range.
namespace halvex
{
    // The host's maximum text length is ignored: texts are never cut.
    juce::String secondsToText (float value, int maximumLength = 0);
    juce::String millisecondsToText (float value, int maximumLength = 0);
    juce::String percentToText (float value, int maximumLength = 0);
    juce::String sizeToText (float value, int maximumLength = 0);
    juce::String frequencyToText (float value, int maximumLength = 0);
    juce::String zoomToText (float value, int maximumLength = 0);

    // Reads the first decimal number in the text (',' counts as a decimal point); 0 when there is none.
    float parseNumber (const juce::String& text);
    float parseSeconds (const juce::String& text);       // "250 ms" -> 0.25
    float parseMilliseconds (const juce::String& text);  // "0.05 s" -> 50
    float parseSizeFactor (const juce::String& text);    // "1.5", "150", "150 %" -> 1.5
    float parseFrequency (const juce::String& text);     // "12", "12k", "12 kHz" -> 12000
    float parseLowCut (const juce::String& text);        // "0.5k" -> 500, "150" -> 150
    float parseZoom (const juce::String& text);          // "auto" -> 0, "50" -> 0.5
}
