/*
 * Implements a panel key that tracks its own left-button press and fires onClick only when that
 * press is released inside the key, with a separate right-click hook fired on release. mouseDown
 * sets pressed, mouseUp clears it and decides the click, and paint reads pressed and the
 * externally written lit flag. Hotspots draw only a shade while held, while keys draw a full body
 * whose icon outline comes from the static createIconPath.
 */
#include "PanelButton.h"

#include <algorithm>

PanelButton::PanelButton (int keyStyle, int keyIcon)
    : style (keyStyle), icon (keyIcon)
{
}

PanelButton::~PanelButton()
{
    onClick = nullptr;
    onRightClick = nullptr;
}

void PanelButton::mouseDown (const juce::MouseEvent& e)
{
    // Right and middle presses leave pressed false, so their release can never fire onClick.
    if (! e.mods.isLeftButtonDown())
        return;

    pressed = true;
    repaint();
}

void PanelButton::mouseUp (const juce::MouseEvent& e)
{
    // On mouseUp the modifiers still hold the released button. The method returns before touching
    // pressed, so a left press still in progress stays held.
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick();
        return;
    }

    // Copied before clearing, because the click decision needs the state set by the press.
    const auto wasPressed = pressed;
    pressed = false;
    repaint();

    // Releasing outside the key cancels the click.
    if (wasPressed && isInside (e.getPosition()) && onClick)
        onClick();
}

bool PanelButton::isInside (juce::Point<int> position)
{
    // In a window, juce::Component::contains also checks the parents and the window. A key in no
    // window (painted offscreen) cannot be reached that way at all, so there only its own bounds
    // and hit test count.
    if (getPeer() != nullptr)
        return contains (position.toFloat());

    // isPositiveAndBelow tests 0 <= v < size, so a point at x == getWidth() counts as outside.
    return juce::isPositiveAndBelow (position.x, getWidth())
        && juce::isPositiveAndBelow (position.y, getHeight())
        && hitTest (position.x, position.y);
}

void PanelButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // Any style value other than hotspot, unknown ones included, draws a full key.
    if (style == hotspot)
        paintHotspot (g, w, h);
    else
        paintKey (g, w, h);
}

void PanelButton::paintHotspot (juce::Graphics& g, float w, float h) const
{
    if (! pressed)
        return;

    g.setColour (juce::Colour (0x4c000000));
    g.fillRoundedRectangle (0.05f * w, 0.05f * w,
                            std::max (w - 0.1f * w, 0.0f), std::max (h - 0.1f * w, 0.0f),
                            0.08f * w);
}

void PanelButton::paintKey (juce::Graphics& g, float w, float h) const
{
    // A lit key is drawn pushed in even when no mouse button is down.
    const auto down = pressed || lit;

    // The body is inset by 7 % of the width on every side; the vertical inset also uses w. For
    // example, w = 150 and h = 130 give bx = by = 10.5, W = 129, H = 109 and c = 15.48.
    const auto bx = 0.07f * w;
    const auto by = 0.07f * w;
    const auto W = std::max (w - 0.14f * w, 0.0f);
    const auto H = std::max (h - 0.14f * w, 0.0f);
    const auto c = 0.12f * W;
    const auto p = down ? 0.03f * H : 0.0f;

    g.setColour (juce::Colour (0x52000000));
    // Pushed in, the shadow's offset (0.025 x 109 = 2.7) is smaller than the body's shift (p =
    // 3.3), so the shadow hides beneath the key.
    g.fillRoundedRectangle (bx, by + H * (down ? 0.025f : 0.07f), W, H, c);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6c6c6e), bx, by,
                                             juce::Colour (0xff262628), bx, by + H, false));
    g.fillRoundedRectangle (bx, by + p, W, H, c);

    // The face sits inside the body, inset by the corner radius on every side.
    const auto fx = bx + c;
    const auto fy = by + p + c;
    const auto fw = std::max (W - 2.0f * c, 0.0f);
    const auto fh = std::max (H - 2.0f * c, 0.0f);

    // Pushed in, the face is darker at the top than at the bottom.
    g.setGradientFill (juce::ColourGradient (juce::Colour (down ? 0xff39393b : 0xff59595c), fx, fy,
                                             juce::Colour (down ? 0xff4a4a4d : 0xff2e2e31), fx, fy + fh, false));
    g.fillRoundedRectangle (fx, fy, fw, fh, 0.7f * c);

    g.setColour (juce::Colour (0xd9000000));
    g.drawRoundedRectangle (bx, by + p, W, H, c, std::max (0.018f * W, 1.0f));

    g.setColour (juce::Colours::white.withAlpha (down ? 0.05f : 0.18f));
    g.drawLine (fx + c, fy + 1.0f, fx + fw - c, fy + 1.0f, std::max (0.012f * W, 1.0f));

    // An icon of none leaves a plain key.
    if (icon == PanelIcon::none)
        return;

    // The icon unit is 26 % of the face height, and the stroke is never thinner than 1.5 pixels.
    const auto iconPath = createIconPath (icon, fx + fw * 0.5f, fy + fh * 0.5f, 0.26f * fh);
    g.setColour (juce::Colour (lit ? 0xd9ff7f6f : 0xd9d8d8d8));
    g.strokePath (iconPath, juce::PathStrokeType (std::max (0.075f * fh, 1.5f),
                                                  juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
}

// Returns open stroked outlines; for none the path stays empty.
juce::Path PanelButton::createIconPath (int iconId, float cx, float cy, float u)
{
    juce::Path path;

    switch (iconId)
    {
        case PanelIcon::none:
            break;

        case PanelIcon::power:
            // A ring open at the top with a bar through the gap.
            path.addCentredArc (cx, cy + 0.1f * u, u, u, 0.0f, 0.6108652f, 5.6723199f, true);
            path.startNewSubPath (cx, cy - 1.15f * u);
            path.lineTo (cx, cy - 0.1f * u);
            break;

        case PanelIcon::previous:
        case PanelIcon::next:
        {
            // d mirrors the chevron, so previous points left and next points right.
            const auto d = iconId == PanelIcon::previous ? -1.0f : 1.0f;
            path.startNewSubPath (cx - 0.45f * u * d, cy - 0.95f * u);
            path.lineTo (cx + 0.45f * u * d, cy);
            path.lineTo (cx - 0.45f * u * d, cy + 0.95f * u);
            break;
        }

        // Catches reset and every unlisted non-zero id.
        default:
        {
            // Reset: a ring run clockwise, with an arrow head at its upper-left end.
            path.addCentredArc (cx, cy, u, u, 0.0f, 0.6981317f, 5.5850534f, true);
            // With startAsNewSubPath true, the current position after the arc is the arc's end
            // point, where the arrow head is anchored.
            const auto end = path.getCurrentPosition();
            path.startNewSubPath (end.x - 0.55f * u, end.y - 0.2f * u);
            path.lineTo (end.x + 0.45f * u, end.y - 0.55f * u);
            path.lineTo (end.x + 0.15f * u, end.y + 0.5f * u);
            // Closing makes the arrow head a triangle outline rather than an open corner.
            path.closeSubPath();
            break;
        }
    }

    return path;
}
