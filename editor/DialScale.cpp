/*
 * Prints the tick ring and the numbers around a knob. Each tick's angle comes from the parameter's
 * normalised mapping, so a skewed parameter gives uneven spacing. paint works out a
 * pixels-per-design-unit factor from the component width and draws every minor tick, then every
 * major tick and its label, in one dark colour. The component ignores clicks and has no state
 * beyond its constructor arguments.
 */
#include "DialScale.h"

#include "PanelTypeface.h"

#include <algorithm>
#include <cmath>

DialScale::DialScale (juce::RangedAudioParameter& param,
                      KnobGeometry knobGeometry,
                      float outer,
                      float labelAt,
                      float nominalFontSize,
                      std::vector<DialTick> majors,
                      std::vector<float> minors)
    : parameter (param),
      geometry (knobGeometry),
      outerRadius (outer),
      labelRadius (labelAt),
      fontSize (nominalFontSize),
      majorTicks (std::move (majors)),
      minorTicks (std::move (minors))
{
    // Clicks pass through to whatever lies behind the scale.
    setInterceptsMouseClicks (false, false);
}

DialScale::~DialScale() = default;

float DialScale::getAngleDegreesFor (float value) const
{
    // Interpolates linearly between the start and end angles at the normalised value. With -135 to
    // 135 degrees, a normalised 0.5 gives 0.
    return geometry.startAngleDeg
         + (geometry.endAngleDeg - geometry.startAngleDeg) * parameter.convertTo0to1 (value);
}

void DialScale::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    // d is pixels per design unit, since the width stands for 2 * (outerRadius + margin). e and f
    // are the centre in pixels.
    const auto d = w / ((outerRadius + margin) * 2.0f);
    const auto e = w * 0.5f;
    const auto f = (float) getHeight() * 0.5f;

    const auto pointAt = [e, f] (float radius, float angleRadians)
    {
        // Angle 0 points up and positive angles turn clockwise, so x uses sin and y subtracts cos
        // because screen y grows downward.
        return juce::Point<float> (e + std::sin (angleRadians) * radius, f - std::cos (angleRadians) * radius);
    };

    const auto drawTick = [&] (float value, float innerRadius, float thickness)
    {
        const auto t = getAngleDegreesFor (value) * degreesToRadians;
        // Every tick starts 14 design units inside outerRadius. Minor ticks reach 30 units in (16
        // long) and major ticks 44 units in (30 long).
        g.drawLine ({ pointAt (d * (outerRadius - 14.0f), t), pointAt (d * innerRadius, t) }, thickness);
    };

    g.setColour (juce::Colour (0xff18181a));

    for (const auto value : minorTicks)
        drawTick (value, outerRadius - 30.0f, std::max (5.0f * d, 1.0f));

    g.setFont (getPanelFont (fontSize * d));

    for (const auto& tick : majorTicks)
    {
        drawTick (tick.value, outerRadius - 44.0f, std::max (7.0f * d, 1.0f));

        if (tick.label == nullptr || *tick.label == 0)
            continue;

        const auto t = (getAngleDegreesFor (tick.value) + tick.angleOffsetDeg) * degreesToRadians;
        const auto centre = pointAt (d * (labelRadius + tick.radialOffset), t);
        // The label box is four font heights wide and 1.5 high, centred on the label point.
        const auto box = juce::Rectangle<float> (4.0f * fontSize * d, 1.5f * fontSize * d).withCentre (centre);
        g.drawText (juce::String::fromUTF8 (tick.label), box, juce::Justification::centred, false);
    }
}
