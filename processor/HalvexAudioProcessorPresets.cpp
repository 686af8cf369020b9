// The processor's operations on the preset list: capture, save, load, step, and the status label.
#include "HalvexAudioProcessor.h"

#include <cmath>

namespace
{
    // Nearest integer, halves away from zero.
    int roundHalfAway (float value)
    {
        return (int) std::lround (value);
    }
}

float HalvexAudioProcessor::getLiveValue (const char* parameterId) const
{
    auto* value = apvts.getRawParameterValue (parameterId);
    jassert (value != nullptr);
    return value != nullptr ? value->load() : 0.0f;
}

halvex::Preset HalvexAudioProcessor::capturePreset (const juce::String& name) const
{
    halvex::Preset preset;
    preset.name = name;
    preset.mode = roundHalfAway (getLiveValue ("mode"));

    for (const auto& field : halvex::presetNumberFields)
        preset.*(field.member) = getLiveValue (field.id);

    return preset;
}

int HalvexAudioProcessor::savePresetAs (const juce::String& name, juce::String& errorText)
{
    // Saved and rescanned into a copy: a host thread saving the plug-in state reads the list.
    auto updated = presets;
    const int index = halvex::savePreset (updated, capturePreset (name.trim()), errorText);

    const juce::ScopedLock lock (stateLock);
    presets.swap (updated);

    if (index >= 0)
        currentPresetIndex = index;

    return index;
}

void HalvexAudioProcessor::loadPreset (int index)
{
    if (presets.empty())
        return;

    const int n = (int) presets.size();
    const int wrapped = ((index % n) + n) % n;
    {
        const juce::ScopedLock lock (stateLock);
        currentPresetIndex = wrapped;
    }

    // A copy: parameter listeners run inside the loop below and may rescan the list.
    const auto preset = presets[(size_t) wrapped];
    setParameterValue ("mode", (float) preset.mode);

    for (const auto& field : halvex::presetNumberFields)
        setParameterValue (field.id, preset.*(field.member));
}

void HalvexAudioProcessor::stepPreset (int delta)
{
    loadPreset (currentPresetIndex + delta);
}

void HalvexAudioProcessor::setParameterValue (const juce::String& parameterId, float value)
{
    auto* parameter = apvts.getParameter (parameterId);
    jassert (parameter != nullptr);

    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

juce::String HalvexAudioProcessor::getPresetLabel() const
{
    // Read once: a state restored meanwhile must not pair one preset's number with another's name.
    const auto index = currentPresetIndex.load();
    const auto& preset = halvex::getPreset (presets, index);

    return "PRESET " + juce::String (index + 1).paddedLeft ('0', 2)
         + "  " + preset.name.toUpperCase()
         + (isPresetModified() ? " *" : "");
}

bool HalvexAudioProcessor::isPresetModified() const
{
    const auto& p = halvex::getPreset (presets, currentPresetIndex);
    const auto beyond = [] (float live, float stored, float tolerance) { return std::abs (live - stored) > tolerance; };

    return roundHalfAway (getLiveValue ("mode")) != p.mode
        || differsRelative (getLiveValue ("decay"), p.decay)
        || beyond (getLiveValue ("predelay"), p.predelay, 0.5f)
        || beyond (getLiveValue ("size"), p.size, 0.005f)
        || beyond (getLiveValue ("wet"), p.wet, 0.5f)
        || differsRelative (getLiveValue ("highcut"), p.highcut)
        || differsRelative (getLiveValue ("lowcut"), p.lowcut)
        || beyond (getLiveValue ("width"), p.width, 0.5f);
}

bool HalvexAudioProcessor::differsRelative (float live, float stored)
{
    return std::abs (live - stored) > std::max (1.0f, std::abs (stored)) * 0.01f;
}
