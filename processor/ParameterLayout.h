#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace halvex
{
    // The thirteen host parameters, in the order the host sees them.
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The eight sound parameters an A/B slot holds and RESET restores, in slot order.
    extern const juce::StringArray slotParameterIds;

    // Range mappings of the framework's remap form (rangeStart, rangeEnd, value).
    // Decay is exponential over its range; pre-delay spends most of its travel on short times.
    float decayFrom0To1 (float start, float end, float proportion);
    float decayTo0To1 (float start, float end, float value);
    float preDelayFrom0To1 (float start, float end, float proportion);
    float preDelayTo0To1 (float start, float end, float value);

    // The skew that puts centre at mid travel of [start, end].
    float skewForCentre (float start, float end, float centre);
}
