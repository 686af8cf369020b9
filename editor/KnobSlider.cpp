#include "KnobSlider.h"

#include <algorithm>

KnobSlider::KnobSlider (bool isSmallKnob)
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox),
      smallKnob (isSmallKnob)
{
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

KnobSlider::~KnobSlider()
{
    onDoubleClick = nullptr;
    onAltClick = nullptr;
}

void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isCtrlDown() || e.mods.isAltDown())
    {
        // Never handed on: the slider would start a drag or jump to its default value.
        if (onAltClick)
            onAltClick();
        return;
    }

    juce::Slider::mouseDown (e);
}

void KnobSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

bool KnobSlider::hitTest (int x, int y)
{
    // In double precision, so that a point exactly on the rim (r = 7/16 of the shorter side)
    // compares exactly.
    const auto w = (double) getWidth();
    const auto h = (double) getHeight();
    const auto radius = std::min (w, h) * 0.5 / capToComponent * hitRadiusFactor;
    const auto dx = (double) x - w * 0.5;
    const auto dy = (double) y - h * 0.5;
    return dx * dx + dy * dy <= radius * radius;
}
