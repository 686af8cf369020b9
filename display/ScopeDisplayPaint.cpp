// The screen's paint: the phosphor image (or the about page) with captions, the preset line,
// transient messages and the hover help, all faded together with the power level.
#include "ScopeDisplay.h"

#include "PanelClock.h"
#include "PanelTypeface.h"

#include <cmath>

// Rebuilds the phosphor image at the component's size, transparent and at least 1 x 1, so that a
// zero-sized component still holds a valid image. Any traces drawn before are dropped, and the
// glow starts again from black.
void ScopeDisplay::resized()
{
    phosphorImage = juce::Image (juce::Image::ARGB, std::max (1, getWidth()), std::max (1, getHeight()), true,
                                 juce::NativeImageType());
}

// A new call replaces the message on screen and restarts its timer. paintMessageAndHelp shows the
// message while halvex::clock::millisecondsLeft still reports time left before messageUntil.
void ScopeDisplay::showMessage (const juce::String& text)
{
    message = text;
    messageUntil = millisecondCounter() + messageMs;
}

// helpText follows the hover and may be empty. Only lastHelpText is drawn, and it keeps the last
// non-empty words while helpLevel falls.
void ScopeDisplay::setHelpText (const juce::String& text)
{
    helpText = text;

    // The last words stay so that the help can fade out with them.
    if (text.isNotEmpty())
        lastHelpText = text;
}

juce::Font ScopeDisplay::makePanelFont (float nominalHeight)
{
    return getPanelFont (nominalHeight);
}

// Draws the shadow first, one pixel down and to the right at 35 % of alpha, then the phosphor text
// on top. Both alphas are clamped to 0..1. For example, alpha 0.95 gives a shadow of 0.3325.
void ScopeDisplay::drawGlowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                 juce::Justification justification, float alpha)
{
    g.setColour (shadowColour.withAlpha (juce::jlimit (0.0f, 1.0f, 0.35f * alpha)));
    g.drawText (text, area.translated (1.0f, 1.0f), justification, false);
    g.setColour (phosphorColour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
    g.drawText (text, area, justification, false);
}

//==============================================================================
void ScopeDisplay::paint (juce::Graphics& g)
{
    // The negated test also returns when the power level is NaN, not only at zero or below.
    if (! (powerLevel > 0.0f))
        return;

    // Everything fades together with the power level.
    g.beginTransparencyLayer (std::min (powerLevel, 1.0f));

    // The about page replaces the phosphor image. The live overlays are skipped for it, but the
    // message and the help are still drawn.
    if (aboutPage)
        paintAboutPage (g);
    else if (phosphorImage.isValid())
        g.drawImageAt (phosphorImage, 0, 0);

    // s turns design units into pixels. The line height and font sizes have pixel floors so that
    // text stays legible on a small window. At s = 0.1, 64 * s is 6.4, so the line height becomes
    // 11.
    const auto s = (float) getWidth() / designWidth;
    const auto m = 24.0f * s;
    const auto lineHeight = std::max (64.0f * s, 11.0f);
    const auto now = millisecondCounter();

    g.setFont (makePanelFont (std::max (52.0f * s, 9.0f)));

    if (! aboutPage)
        paintLiveOverlays (g, now, s, m, lineHeight);

    paintMessageAndHelp (g, now, s, m, lineHeight);

    g.endTransparencyLayer();
}

// Uses the caption font that paint set. The dB labels change the font and restore it; the preset
// line then sets its own.
void ScopeDisplay::paintLiveOverlays (juce::Graphics& g, juce::uint32 now, float s, float m, float lineHeight)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto captionFont = g.getCurrentFont();

    // View caption, bright for a while after a change of view, page or scale.
    const auto caption = getViewName() + (view == 0 && dbScale ? "  dB" : "");
    // The caption is bright at 0.95 while the view label's time is left, and dim at 0.38
    // otherwise.
    drawGlowText (g, caption, { m, m, 520.0f * s, lineHeight }, juce::Justification::centredLeft,
                  halvex::clock::millisecondsLeft (viewLabelUntil, viewLabelMs, now) > 0 ? 0.95f : 0.38f);

    if (updateResult.updateAvailable)
        drawGlowText (g, "UPDATE  V" + updateResult.latestVersion, { m, m + 1.05f * lineHeight, 520.0f * s, 0.9f * lineHeight },
                      juce::Justification::centredLeft, 0.6f);

    // The zoom caption shares its corner with the help and gives way to it.
    const auto zoomAlpha = (1.0f - helpLevel) * 0.4f;
    // At helpLevel 0 the zoom caption is at 0.4. It is skipped once helpLevel passes 0.975.
    if (zoomAlpha > 0.01f)
    {
        juce::String text;
        // The decay view shows its window over ten divisions; the wave view shows its timebase
        // converted from ms to seconds. Manual gain is 10^(2 * zoom): zoom 0.5 reads "x10.0" and
        // zoom 1 reads "x100.0".
        if (view == 0)
            text = formatTimePerDivision (decayWindowSeconds / 10.0);
        else if (view == 1)
            text = formatTimePerDivision (getWaveTimebaseMs() * 0.001);
        else
            text = zoom < autoZoomBelow ? juce::String ("GAIN  AUTO")
                                        : "GAIN  x" + juce::String (std::pow (10.0, 2.0 * (double) zoom), 1);

        drawGlowText (g, text, { w - 400.0f * s - m, m, 400.0f * s, lineHeight }, juce::Justification::centredRight, zoomAlpha);
    }

    if (view == 0 && dbScale)
    {
        // Each label's top sits just below its level line, 0 dB at the top to -60 dB at the floor.
        g.setFont (makePanelFont (std::max (44.0f * s, 8.0f)));
        // The labels run from 0 to -60 dB in 10 dB steps. top uses the decay view's floor (1294)
        // and span (1112) plus 4 design units. i = 0 gives 186 * s, i = 3 gives 742 * s and i = 6
        // gives 1298 * s.
        for (int i = 0; i <= 6; ++i)
        {
            const auto text = i == 0 ? juce::String ("0 dB") : juce::String (-10 * i);
            const auto top = s * (4.0f + 1294.0f - 1112.0f * (1.0f - (float) i / 6.0f));
            drawGlowText (g, text, { w - 190.0f * s - m, top, 190.0f * s, 0.8f * lineHeight },
                          juce::Justification::centredRight, 0.55f);
        }
        g.setFont (captionFont);
    }

    if (view == 1)
    {
        // The wave traces are centred 2 * 185 = 370 design units above and below the middle. Each
        // label sits over its trace, a further 111 design units up.
        drawGlowText (g, "IN", { m, h * 0.5f - 370.0f * s - lineHeight * 0.5f - 111.0f * s, 200.0f * s, lineHeight },
                      juce::Justification::centredLeft, 0.45f);
        drawGlowText (g, "WET", { m, h * 0.5f + 370.0f * s - lineHeight * 0.5f - 111.0f * s, 200.0f * s, lineHeight },
                      juce::Justification::centredLeft, 0.45f);
    }

    // The preset line is centred across the full width, one margin above the bottom edge, and
    // brighter while the preset flash lasts.
    g.setFont (makePanelFont (std::max (54.0f * s, 9.0f)));
    const auto presetFlashing = halvex::clock::millisecondsLeft (presetFlashUntil, presetFlashMs, now) > 0;
    drawGlowText (g, audioProcessor.getPresetLabel(), { 0.0f, h - m - lineHeight, w, lineHeight },
                  juce::Justification::centred, presetFlashing ? 0.95f : 0.5f);
}

// Places the message 2.15 line heights above the bottom margin, just above the preset line. The
// help goes in the top-right corner that the zoom caption gives up.
void ScopeDisplay::paintMessageAndHelp (juce::Graphics& g, juce::uint32 now, float s, float m, float lineHeight)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // Full strength for 1020 ms, then a linear fade over the last 680 ms.
    if (const auto left = halvex::clock::millisecondsLeft (messageUntil, messageMs, now); left > 0)
    {
        // remaining is the fraction of messageMs still left. At a fifth left, the alpha is 0.95 *
        // min(1, 0.5) = 0.475.
        const auto remaining = (float) left / (float) messageMs;
        g.setFont (makePanelFont (std::max (56.0f * s, 9.0f)));
        drawGlowText (g, message, { m, h - m - 2.15f * lineHeight, 0.62f * w, lineHeight },
                      juce::Justification::centredLeft, 0.95f * std::min (1.0f, 2.5f * remaining));
    }

    if (helpLevel > 0.01f && lastHelpText.isNotEmpty())
    {
        const auto fontSize = std::max (50.0f * s, 9.0f);
        g.setFont (makePanelFont (fontSize));

        // The box is the right 60 % of the width less the margin, 2.9 font sizes tall, with room
        // for the two lines drawFittedText may use. A minimum horizontal scale of 1.0 keeps the
        // text from being squeezed.
        const juce::Rectangle<int> area (juce::roundToInt (0.4f * w), juce::roundToInt (m),
                                         juce::roundToInt (0.6f * w - m), juce::roundToInt (2.9f * fontSize));

        g.setColour (shadowColour.withAlpha (juce::jlimit (0.0f, 1.0f, 0.35f * helpLevel)));
        // Follows the same shadow-then-text order as drawGlowText, with an integer offset because
        // the box is integer.
        g.drawFittedText (lastHelpText, area.translated (1, 1), juce::Justification::topRight, 2, 1.0f);
        g.setColour (phosphorColour.withAlpha (juce::jlimit (0.0f, 1.0f, 0.95f * helpLevel)));
        g.drawFittedText (lastHelpText, area, juce::Justification::topRight, 2, 1.0f);
    }
}
