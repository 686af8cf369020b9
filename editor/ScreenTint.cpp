/*
 * Draws a radial green vignette over the display glass. setLevel stores the strength and paint
 * scales the gradient's alpha by it.
 */
#include "ScreenTint.h"

#include <cmath>

ScreenTint::ScreenTint()
{
    setInterceptsMouseClicks (false, false);
}

void ScreenTint::setLevel (float newLevel)
{
    // Changes of 0.002 or less are dropped against the stored level, so a slow fade repaints once
    // the steps add up past the threshold.
    if (std::abs (newLevel - level) <= 0.002f)
        return;

    level = newLevel;
    repaint();
}

void ScreenTint::paint (juce::Graphics& g)
{
    if (level <= 0.0f)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto tint = [this] (float alpha)
    {
        // The alpha is level x alpha clamped to 0..1 and scaled to a byte. At level 1 the centre
        // is 0.2 x 255 = 51 and the rim 102.
        const auto alphaByte = (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, level * alpha) * 255.0f);
        return juce::Colour ((juce::uint8) 0x0c, (juce::uint8) 0x29, (juce::uint8) 0x23, alphaByte);
    };

    g.setGradientFill (juce::ColourGradient (tint (0.2f), w * 0.5f, h * 0.5f,
                                             tint (0.4f), w * 0.5f + 0.62f * w, h * 0.5f, true));
    // The corner radius scales with the width; at 955 pixels wide it is 955 / 1910 x 60 = 30.
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, w / designWidth * designCornerRadius);
}
