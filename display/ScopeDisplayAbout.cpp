// The about page: product, version, credits, the live settings, the links and a ringing trace.
#include "ScopeDisplay.h"

#include "AppDataFolders.h"
#include "ShellLauncher.h"

#include <cmath>

namespace
{
    // Indexed by the rounded "mode" parameter, which getAboutSettingsLines clamps to 0..3.
    const char* const modeNames[] = { "ROOM", "HALL", "PLATE", "SPRING" };

    // The test is half-open: a point on the right or bottom edge lies outside, so two adjacent
    // boxes never both claim it.
    bool areaContains (juce::Rectangle<float> area, juce::Point<float> point)
    {
        return point.x >= area.getX() && point.y >= area.getY()
            && point.x < area.getRight() && point.y < area.getBottom();
    }
}

juce::String ScopeDisplay::getBuildDate()
{
    // The compiler pads a one-digit day with a space ("Dec  4 2026").
    return juce::String (__DATE__).replace ("  ", " ");
}

juce::String ScopeDisplay::withoutScheme (const juce::String& address)
{
    // Everything up to and including the first "://" is dropped; an address without it comes back
    // unchanged.
    return address.contains ("://") ? address.fromFirstOccurrenceOf ("://", false, false) : address;
}

juce::StringArray ScopeDisplay::getAboutSettingsLines() const
{
    auto& apvts = audioProcessor.apvts;
    // Each value is shown as the parameter's own current text.
    const auto text = [&apvts] (const char* id) { return apvts.getParameter (id)->getCurrentValueAsText(); };

    const auto mode = juce::jlimit (0, 3, (int) std::round (apvts.getRawParameterValue ("mode")->load()));
    const auto sampleRate = juce::roundToInt (audioProcessor.scopeSampleRate.load());

    return { "MODE  " + juce::String (modeNames[mode]) + "     DECAY  " + text ("decay") + "     PRE  " + text ("predelay"),
             "SIZE  " + text ("size") + "     WET  " + text ("wet") + "     HI-CUT  " + text ("highcut"),
             "SAMPLE RATE  " + juce::String (sampleRate) + " Hz     VST3     " + getBuildDate() };
}

juce::String ScopeDisplay::getAboutVersionLine()
{
    return "V" + juce::String (versionText) + "     BETA";
}

//==============================================================================
void ScopeDisplay::drawCentredText (juce::Graphics& g, const juce::String& text, float y, float size,
                                    float alpha, bool bold) const
{
    // Positions and sizes are in design units, scaled by the width over designWidth: at 916 pixels
    // wide, s is 0.5.
    const auto s = (float) getWidth() / designWidth;
    // The text box is centred on y and spans one size above it and one size below.
    const juce::Rectangle<float> area (0.0f, s * y - s * size, (float) getWidth(), 2.0f * s * size);

    g.setFont (makePanelFont (size * s));

    const auto pass = [&] (juce::Colour colour, float passAlpha, juce::Rectangle<float> where)
    {
        g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, passAlpha)));
        g.drawText (text, where, juce::Justification::centred, false);
    };

    // A green glow 1.5 units down and a shadow 2 units down and right are drawn under the core
    // text; each pass's alpha is clamped to 0..1.
    pass (glowGreen, 0.22f * alpha, area.translated (0.0f, 1.5f * s));
    pass (shadowColour, 0.35f * alpha, area.translated (2.0f * s, 2.0f * s));
    pass (phosphorColour, alpha, area);

    // Bold: the same text again, a little to the right.
    if (bold)
        pass (phosphorColour, alpha, area.translated (std::max (2.2f * s, 0.8f), 0.0f));
}

void ScopeDisplay::drawRule (juce::Graphics& g, float y) const
{
    const auto s = (float) getWidth() / designWidth;
    g.setColour (phosphorColour.withAlpha (0.3f));
    // The rule is inset 130 units from each side and is at least one pixel thick.
    g.fillRect (juce::Rectangle<float> (130.0f * s, s * y, (float) getWidth() - 260.0f * s, std::max (4.0f * s, 1.0f)));
}

juce::Rectangle<float> ScopeDisplay::drawLinkBox (juce::Graphics& g, const juce::String& text, float y, float size) const
{
    const auto s = (float) getWidth() / designWidth;
    const auto w = (float) getWidth();
    const auto c = size * s;
    // The text is measured at the same scaled font that drawCentredText uses, so the underline and
    // the hit box match the drawn width.
    const auto textWidth = makePanelFont (c).getStringWidthFloat (text);

    drawCentredText (g, text, y, size, 1.0f, true);

    // Underlined half a nominal font height below the centre line.
    const auto t = std::max (4.0f * s, 1.0f);
    g.setColour (phosphorColour.withAlpha (0.85f));
    g.fillRect (juce::Rectangle<float> (w * 0.5f - textWidth * 0.5f, s * y + c * 0.5f - t * 0.5f, textWidth, t));

    // Clickable: the text widened by 20 design units each side, from 0.85 of a size above the
    // centre line to 0.65 below.
    return { w * 0.5f - (textWidth + 40.0f * s) * 0.5f, s * y - 0.85f * c, textWidth + 40.0f * s, 1.5f * c };
}

juce::Path ScopeDisplay::makeRingingTrace (double phase) const
{
    const auto s = (double) getWidth() / designWidth;
    // One point per pixel, at least two, so that points - 1 is never zero.
    const auto points = std::max (2, getWidth());
    // While the update link is drawn at 1230, the trace sits lower, at 1390, with a 60-unit swing
    // instead of 1340 and 95.
    const auto base = (updateResult.updateAvailable ? 1390.0 : 1340.0) * s;
    const auto amplitude = (updateResult.updateAvailable ? 60.0 : 95.0) * s;

    // Strongest at the sweeping front, dying away behind it, flat ahead of it.
    juce::Path path;
    for (int i = 0; i < points; ++i)
    {
        const auto t = (double) i / (double) (points - 1);
        // Behind the front, a point one full width away is damped by exp(-5.5), and sin(60t) gives
        // about 9.5 cycles across the screen; ahead of the front the trace stays flat at base.
        const auto y = t < phase ? base - amplitude * std::exp (-5.5 * (phase - t)) * std::sin (60.0 * t) : base;

        if (i == 0)
            path.startNewSubPath ((float) i, (float) y);
        else
            path.lineTo ((float) i, (float) y);
    }
    return path;
}

void ScopeDisplay::paintAboutPage (juce::Graphics& g)
{
    const auto now = millisecondCounter();
    const auto s = (float) getWidth() / designWidth;
    // The settings lines are rebuilt from the live parameters on every paint.
    const auto settings = getAboutSettingsLines();

    drawCentredText (g, "HALVEX REVERB", 195.0f, 132.0f, 0.97f, true);
    drawCentredText (g, "ANALOG-STYLE REVERB  //  ROOM  HALL  PLATE  SPRING", 300.0f, 60.0f, 0.85f, false);
    drawRule (g, 350.0f);
    drawCentredText (g, getAboutVersionLine(), 435.0f, 76.0f, 0.97f, true);
    drawCentredText (g, "CREATED BY  " + juce::String (halvex::makerName) + "     //     " + creditsContact,
                     520.0f, 60.0f, 0.92f, false);
    // The link areas are rewritten on each paint and read by mouseMove and mouseDown;
    // updateLinkArea is written only while an update is available, and both handlers check that
    // flag before testing it.
    siteLinkArea = drawLinkBox (g, withoutScheme (makerSiteUrl), 610.0f, 74.0f);
    drawRule (g, 690.0f);
    drawCentredText (g, settings[0], 775.0f, 54.0f, 0.85f, false);
    drawCentredText (g, settings[1], 845.0f, 54.0f, 0.85f, false);
    drawCentredText (g, settings[2], 910.0f, 44.0f, 0.6f, false);
    drawRule (g, 960.0f);
    drawCentredText (g, "HALVEX IS IN BETA  -  IF YOU LIKE IT, SUPPORT US", 1040.0f, 56.0f, 0.92f, false);
    supportLinkArea = drawLinkBox (g, withoutScheme (supportPageUrl), 1125.0f, 68.0f);

    if (updateResult.updateAvailable)
        updateLinkArea = drawLinkBox (g, "UPDATE AVAILABLE:  V" + updateResult.latestVersion + "  -  DOWNLOAD", 1230.0f, 54.0f);

    // At 0.32 sweeps per second, one sweep of the millisecond counter's phase, taken modulo one,
    // lasts 3.125 s.
    const auto phase = std::fmod ((double) now * 0.001 * 0.32, 1.0);
    strokeGlowPath (g, makeRingingTrace (phase), phosphorColour, std::max (8.0f * s, 1.4f), 0.9f);
}

//==============================================================================
void ScopeDisplay::mouseMove (const juce::MouseEvent& event)
{
    const auto p = event.position;
    // Links count only on the about page, and the update link only while an update is available.
    const auto overLink = aboutPage
                       && (areaContains (siteLinkArea, p) || areaContains (supportLinkArea, p)
                           || (updateResult.updateAvailable && areaContains (updateLinkArea, p)));

    setMouseCursor (overLink ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void ScopeDisplay::mouseDown (const juce::MouseEvent& event)
{
    // Clicks act only when the screen is more than half powered, the about page shows and the left
    // button is down; a NaN power level fails the comparison and the click is ignored.
    if (! (powerLevel > 0.5f) || ! aboutPage || ! event.mods.isLeftButtonDown())
        return;

    // The platform seam opens only http and https addresses, so a download address from the
    // update result that is anything else is refused there.
    const auto p = event.position;
    // The areas are tested in this order, so where boxes overlap, the site link wins over the
    // update link and the update link over the support link.
    if (areaContains (siteLinkArea, p))
        halvex::platform::openWebAddress (makerSiteUrl);
    else if (updateResult.updateAvailable && areaContains (updateLinkArea, p))
        halvex::platform::openWebAddress (updateResult.downloadUrl);
    else if (areaContains (supportLinkArea, p))
        halvex::platform::openWebAddress (supportPageUrl);
}
