/*
 * Paints the power lamp's glow as a radial gradient filling a centred circle as wide as the
 * component; while on is false nothing is drawn, so the lamp photograph shows through.
 */
#include "LedGlow.h"

LedGlow::LedGlow()
{
    // Neither the glow nor any child takes clicks, so presses reach the controls beneath it.
    setInterceptsMouseClicks (false, false);
}

void LedGlow::paint (juce::Graphics& g)
{
    if (! on)
        return;

    const auto w = (float) getWidth();
    const auto cx = w * 0.5f;
    const auto cy = (float) getHeight() * 0.5f;

    // A warm white core fading through red to transparent.
    juce::ColourGradient glow (juce::Colour (0xf2ffd7be), cx, cy,
                               juce::Colour (0x00ff281e), cx + w * 0.5f, cy, true);
    glow.addColour (0.16, juce::Colour (0xebff4637));
    glow.addColour (0.42, juce::Colour (0x9eeb1414));
    glow.addColour (0.55, juce::Colour (0x29ff1e1e));

    g.setGradientFill (glow);
    // The circle's diameter is the width on both axes, matching the gradient's radius of w / 2.
    g.fillEllipse (cx - w * 0.5f, cy - w * 0.5f, w, w);
}
