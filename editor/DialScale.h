#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Where a knob sits on the panel and how far it turns, in design units and degrees
    (0 pointing up, clockwise positive). */
struct KnobGeometry
{
    float centreX = 0.0f;
    float centreY = 0.0f;
    float diameter = 0.0f;
    float startAngleDeg = 0.0f;
    float endAngleDeg = 0.0f;
};

/** A long tick on a dial scale, at a parameter value in real units, with an optional label. */
struct DialTick
{
    float value = 0.0f;
    const char* label = nullptr;      // null or empty: the tick alone
    float angleOffsetDeg = 0.0f;      // added to the tick's angle to place the label
    float radialOffset = 0.0f;        // design units added to the label radius
};

/** The tick ring and numbers printed around a big knob. Ticks stand where the knob's pointer
    would be at that value, through the parameter's own normalised mapping. The component stands
    for a design square of side 2 (outerRadius + 40) centred on the knob. */
class DialScale : public juce::Component
{
public:
    DialScale (juce::RangedAudioParameter& parameter,
               KnobGeometry geometry,
               float outerRadius,
               float labelRadius,
               float fontSize,
               std::vector<DialTick> majorTicks,
               std::vector<float> minorTicks);
    ~DialScale() override;

    void paint (juce::Graphics& g) override;

    /** The angle in degrees at which the knob points for a value (snapped into the range first). */
    float getAngleDegreesFor (float value) const;

    static constexpr float degreesToRadians = 0.017453292f;
    static constexpr float margin = 40.0f;

private:
    juce::RangedAudioParameter& parameter;
    const KnobGeometry geometry;
    const float outerRadius;
    const float labelRadius;
    const float fontSize;
    const std::vector<DialTick> majorTicks;
    const std::vector<float> minorTicks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialScale)
};
