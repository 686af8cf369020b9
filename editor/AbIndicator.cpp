#include "AbIndicator.h"

namespace
{
    // Design positions: the component's top is at design y 2650; the tag centres sit at
    // y 2688 (A) and 2742 (B).
    constexpr float componentTop = 2650.0f;
    constexpr float tagCentreA = 2688.0f;
    constexpr float tagCentreB = 2742.0f;
    constexpr float tagX = 73.0f;
    constexpr float tagWidth = 88.0f;
    constexpr float tagHeight = 50.0f;
}

AbIndicator::AbIndicator()
{
    setInterceptsMouseClicks (false, false);
}

juce::Rectangle<float> AbIndicator::getTagBounds (int slot) const
{
    const auto s = (float) getWidth() / designWidth;
    const auto centre = slot == 0 ? tagCentreA : tagCentreB;
    return { tagX * s, (centre - componentTop - tagHeight * 0.5f) * s, tagWidth * s, tagHeight * s };
}

void AbIndicator::paint (juce::Graphics& g)
{
    const auto s = (float) getWidth() / designWidth;
    const auto tag = getTagBounds (activeSlot);

    g.setColour (juce::Colour (0xf52c4650));
    g.fillRoundedRectangle (tag, 9.0f * s);

    // The default typeface, not the panel one: the tag imitates a printed label on a slider.
    g.setColour (juce::Colour (0xffeaf6f3));
    g.setFont (juce::Font (42.0f * s, juce::Font::bold));
    g.drawText (activeSlot == 0 ? "A" : "B", tag, juce::Justification::centred, false);
}
