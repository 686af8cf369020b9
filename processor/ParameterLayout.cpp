/*
 * Builds the host parameter list and the range mappings it uses. createParameterLayout adds
 * thirteen parameters, and the order they are added is the order the host sees. Each float
 * parameter pairs a NormalisableRange with a formatter and a parser from ParameterText, joined
 * through makeFloat. Decay and pre-delay map their travel through custom remap functions instead
 * of a skew. High-cut and low-cut get their skew from skewForCentre. The first eight ids added are
 * the entries of slotParameterIds, in the same order.
 */
#include "ParameterLayout.h"

#include "ParameterText.h"

#include <cmath>
#include <memory>

namespace halvex
{
// These are the ids of the first eight parameters createParameterLayout adds, listed in the same
// order as they are added.
const juce::StringArray slotParameterIds { "decay", "predelay", "size", "wet", "highcut", "lowcut", "width", "mode" };

namespace
{
    // Every parameter carries this same version number in its ParameterID, whether it is a float,
    // a choice or a bool.
    constexpr int parameterVersion = 1;
    constexpr float preDelayCurve = 7.05f;

    using StringFromValue = std::function<juce::String (float, int)>;
    using ValueFromString = std::function<float (const juce::String&)>;

    // Both text functions are moved into the attributes. The host's displayed text and any typed
    // entry therefore go through the ParameterText functions named at each call.
    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                          juce::NormalisableRange<float> range, float defaultValue,
                                                          StringFromValue toText, ValueFromString fromText)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, parameterVersion }, name, range, defaultValue,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction (std::move (toText))
                .withValueFromStringFunction (std::move (fromText)));
    }

    std::unique_ptr<juce::AudioParameterChoice> makeChoice (const juce::String& id, const juce::String& name,
                                                            const juce::StringArray& choices, int defaultIndex)
    {
        return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, parameterVersion },
                                                             name, choices, defaultIndex);
    }
}

// Exponential: equal travel multiplies the value by the same factor. For 0.1 to 30 s, half travel
// gives 0.1 * sqrt (300), about 1.73 s.
float decayFrom0To1 (float start, float end, float proportion)
{
    return start * std::pow (end / start, proportion);
}

float decayTo0To1 (float start, float end, float value)
{
    // Clamped so the logarithm never sees zero or a negative ratio; a value outside the range maps
    // to 0 or 1. This is the inverse of decayFrom0To1.
    const auto clamped = juce::jlimit (start, end, value);
    return std::log (clamped / start) / std::log (end / start);
}

// The start argument is ignored, so the curve begins at 0, as the pre-delay range does. Half
// travel gives about 5.7 ms of 200, and full travel gives end exactly.
float preDelayFrom0To1 (float, float end, float proportion)
{
    return end * (std::exp (preDelayCurve * proportion) - 1.0f) / (std::exp (preDelayCurve) - 1.0f);
}

float preDelayTo0To1 (float, float end, float value)
{
    // Negative values read as 0 and values past end read as end. The log's argument therefore
    // stays between 1 and exp (preDelayCurve), and the result between 0 and 1.
    const auto clamped = value < 0.0f ? 0.0f : juce::jmin (value, end);
    return std::log ((std::exp (preDelayCurve) - 1.0f) * clamped / end + 1.0f) / preDelayCurve;
}

// JUCE's skewed range gives proportion = x^skew for the normalised value x, so this solves x^skew
// = 0.5 at the centre. For 1000 to 20000 with centre 5000, x is about 0.211 and the skew about
// 0.445.
float skewForCentre (float start, float end, float centre)
{
    return std::log (0.5f) / std::log ((centre - start) / (end - start));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat ("decay", "Decay",
                           juce::NormalisableRange<float> (0.1f, 30.0f, decayFrom0To1, decayTo0To1),
                           2.7f, secondsToText, parseSeconds));

    layout.add (makeFloat ("predelay", "Pre-Delay",
                           juce::NormalisableRange<float> (0.0f, 200.0f, preDelayFrom0To1, preDelayTo0To1),
                           20.0f, millisecondsToText, parseMilliseconds));

    layout.add (makeFloat ("size", "Size",
                           juce::NormalisableRange<float> (0.25f, 2.0f, 0.001f, 0.4613f),
                           1.0f, sizeToText, parseSizeFactor));

    layout.add (makeFloat ("wet", "Intensity (Wet)",
                           juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f),
                           30.0f, percentToText, parseNumber));

    layout.add (makeFloat ("highcut", "High-Cut",
                           juce::NormalisableRange<float> (1000.0f, 20000.0f, 1.0f, skewForCentre (1000.0f, 20000.0f, 5000.0f)),
                           12000.0f, frequencyToText, parseFrequency));

    // Typed text is read by parseLowCut, where only a 'k' scales by 1000. With centre 150 in 20 to
    // 1000, the skew is about 0.343.
    layout.add (makeFloat ("lowcut", "Low-Cut",
                           juce::NormalisableRange<float> (20.0f, 1000.0f, 1.0f, skewForCentre (20.0f, 1000.0f, 150.0f)),
                           20.0f, frequencyToText, parseLowCut));

    layout.add (makeFloat ("width", "Stereo Width",
                           juce::NormalisableRange<float> (0.0f, 200.0f, 0.1f, 1.0f),
                           100.0f, percentToText, parseNumber));

    // Default index 2 is PLATE, the same mode a default Preset holds.
    layout.add (makeChoice ("mode", "Mode", { "ROOM", "HALL", "PLATE", "SPRING" }, 2));

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "power", parameterVersion }, "Power", true));

    // The default of 0 is shown as AUTO through zoomToText.
    layout.add (makeFloat ("zoom", "Display Zoom",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f, 1.0f),
                           0.0f, zoomToText, parseZoom));

    layout.add (makeChoice ("scale", "Display Scale", { "LIN", "dB" }, 0));
    layout.add (makeChoice ("view", "Display View", { "DECAY", "WAVE", "X-Y" }, 0));
    layout.add (makeChoice ("settings", "Display Settings", { "HELP OFF", "HELP ON", "ABOUT" }, 0));

    return layout;
}
}
