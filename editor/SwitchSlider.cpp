/*
 * Implements a lever switch bound to a parameter through a ParameterAttachment. A parameter change
 * sets targetStop and starts a 16 ms timer, and timerCallback eases shownPosition toward it until
 * it snaps. Presses and drags map the pointer's y into design units, pick the nearest stop and
 * write it to the parameter inside a gesture that a left release ends. paint draws the optional
 * band at the target stop and the cap at the position interpolated between stops.
 */
#include "SwitchSlider.h"

#include <algorithm>
#include <cmath>

SwitchSlider::SwitchSlider (juce::RangedAudioParameter& parameter,
                            float leverX,
                            std::vector<float> stopYs,
                            juce::Rectangle<float> bounds,
                            SwitchHighlight band)
    : knobX (leverX),
      stops (std::move (stopYs)),
      designBounds (bounds),
      highlight (band),
      attachment (parameter, [this] (float value) { parameterChanged (value); }, nullptr)
{
    // paint interpolates between stops i and i + 1, so it needs at least two stops.
    jassert (stops.size() >= 2);

    // Runs parameterChanged with the current value, which sets targetStop but also starts the
    // timer; the next lines undo that.
    attachment.sendInitialUpdate();

    // Shown at its stop from the start: the initial update must not animate.
    shownPosition = (float) targetStop;
    stopTimer();
}

SwitchSlider::~SwitchSlider()
{
    stopTimer();
}

void SwitchSlider::parameterChanged (float realValue)
{
    const auto lastStop = (long) stops.size() - 1;
    const auto n = std::lround (realValue);
    // Rounds to the nearest stop and clamps to the stop range. With four stops, 2.6 gives 2, -1
    // gives 0, and 7 gives 3.
    targetStop = (int) (n < 0 ? 0 : std::min (n, lastStop));

    startTimer (animationIntervalMs);
    repaint();
}

void SwitchSlider::timerCallback()
{
    const auto target = (float) targetStop;
    // Each tick closes 35 % of the remaining gap, which after n ticks is 0.65^n of the jump. A
    // one-stop move drops below 0.003 after 14 ticks, about 224 ms.
    shownPosition += (target - shownPosition) * easingFactor;

    if (std::abs (target - shownPosition) < snapDistance)
    {
        shownPosition = target;
        stopTimer();
    }

    repaint();
}

float SwitchSlider::getScale() const
{
    // A zero-width design rectangle gives scale 0, which callers treat as nothing to hit or draw.
    return designBounds.getWidth() > 0.0f ? (float) getWidth() / designBounds.getWidth() : 0.0f;
}

void SwitchSlider::selectStopAt (const juce::MouseEvent& e)
{
    const auto s = getScale();
    if (s <= 0.0f)
        return;

    // Maps the component's y back into design units. For example, scale 0.5, e.y = 100 and bounds
    // y 406 give 606, nearest the scale switch's stop 650.
    const auto designY = (float) e.y / s + designBounds.getY();

    int best = 0;
    auto bestDistance = 1.0e9f;

    for (size_t i = 0; i < stops.size(); ++i)
    {
        const auto distance = std::abs (stops[i] - designY);
        if (distance < bestDistance)   // strictly nearer: of two equal ones the first stays
        {
            bestDistance = distance;
            best = (int) i;
        }
    }

    // Re-selecting the current stop writes nothing and calls no onChange, so dragging within one
    // stop is silent.
    if (best == targetStop)
        return;

    // Runs parameterChanged synchronously on the message thread, so targetStop follows at once.
    attachment.setValueAsPartOfGesture ((float) best);

    if (onChange)
        onChange (best);
}

void SwitchSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    // The gesture opened here is ended only by mouseUp on a left-button release.
    attachment.beginGesture();
    selectStopAt (e);
}

void SwitchSlider::mouseDrag (const juce::MouseEvent& e)
{
    selectStopAt (e);
}

void SwitchSlider::mouseUp (const juce::MouseEvent& e)
{
    // The release event's modifiers still carry the button being released.
    if (e.mods.isLeftButtonDown())
        attachment.endGesture();
}

void SwitchSlider::paint (juce::Graphics& g)
{
    const auto s = getScale();
    if (s <= 0.0f || getHeight() <= 0)
        return;

    const auto toX = [&] (float designX) { return (designX - designBounds.getX()) * s; };
    const auto toY = [&] (float designY) { return (designY - designBounds.getY()) * s; };

    if (highlight.height > 0.0f)
    {
        const auto bandHeight = highlight.height * s;
        // The band follows targetStop rather than shownPosition, so it jumps to the new stop while
        // the cap is still easing.
        const auto bandCentre = toY (stops[(size_t) targetStop]);
        g.setColour (juce::Colour (0x42ffefc0));
        g.fillRoundedRectangle (toX (highlight.x0), bandCentre - bandHeight * 0.5f,
                                (highlight.x1 - highlight.x0) * s, bandHeight, 10.0f * s);
    }

    const auto lastSegment = (int) stops.size() - 2;
    // The segment index is clamped to the last pair, so a cap resting on the final stop (2.0 with
    // three stops) uses segment 1 with t = 1.
    auto i = (int) std::floor (shownPosition);
    i = i < 0 ? 0 : std::min (i, lastSegment);
    const auto t = juce::jlimit (0.0f, 1.0f, shownPosition - (float) i);
    // For example, view stops 477, 611 and 737 with shownPosition 1.5 give leverY = 611 + 126 x
    // 0.5 = 674.
    const auto leverY = stops[(size_t) i] + (stops[(size_t) i + 1] - stops[(size_t) i]) * t;

    // The cap has a fixed design size, scaled like everything else.
    const auto W = capWidth * s;
    const auto H = capHeight * s;
    const auto capX = toX (knobX) - W * 0.5f;
    const auto capY = toY (leverY) - H * 0.5f;
    const auto centreY = capY + H * 0.5f;
    const auto corner = 8.0f * s;

    g.setColour (juce::Colour (0x59000000));
    // The shadow is offset slightly right and further down, both in design units.
    g.fillRoundedRectangle (capX + 2.0f * s, capY + 7.0f * s, W, H, corner);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6e6e70), capX, capY,
                                             juce::Colour (0xff2b2b2d), capX, capY + H, false));
    g.fillRoundedRectangle (capX, capY, W, H, corner);

    const auto grooveLeft = capX + 0.12f * W;
    const auto grooveRight = capX + W - 0.12f * W;
    const auto grooveThickness = std::max (2.0f * s, 1.0f);

    g.setColour (juce::Colour (0x73000000));
    // Five grooves at steps of 0.13 H span from 0.26 H above the cap's centre to 0.26 H below it.
    for (int k = -2; k <= 2; ++k)
    {
        const auto y = centreY + (float) k * 0.13f * H;
        g.drawLine (grooveLeft, y, grooveRight, y, grooveThickness);
    }

    g.setColour (juce::Colour (0x1fffffff));
    for (int k = -2; k <= 2; ++k)
    {
        // Each light line sits one groove thickness below its dark groove, giving the grooves a
        // lit lower edge.
        const auto y = centreY + (float) k * 0.13f * H + grooveThickness;
        g.drawLine (grooveLeft, y, grooveRight, y, std::max (1.5f * s, 1.0f));
    }

    g.setColour (juce::Colour (0xbfffffff));
    // A short bright bar on the cap's right side marks the lever's level.
    g.fillRect (capX + W - 0.26f * W, centreY - 2.0f * s, 0.2f * W, 4.0f * s);

    g.setColour (juce::Colour (0xd9000000));
    g.drawRoundedRectangle (capX, capY, W, H, corner, std::max (2.5f * s, 1.0f));

    g.setColour (juce::Colour (0x38ffffff));
    g.drawLine (capX + 8.0f * s, capY + 2.0f * s, capX + W - 8.0f * s, capY + 2.0f * s, std::max (2.0f * s, 1.0f));
}
