/*
 * Tests PanelButton in its key and hotspot kinds. A key clicks only when a left press is released
 * inside it, a right press calls onRightClick and never draws pressed, a lit or pressed key is
 * drawn pushed in, and createIconPath gives each icon its shape, with unknown icon numbers drawn
 * as the reset icon. Drawing checks compare rendered pixels at points worked out by faceOf and
 * sort pixels into red or grey icon colours with isRedIcon and isGreyIcon. A hotspot shows only
 * while held, and the last test saves a sheet of every key and a held hotspot.
 */
#include "PanelButton.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace widgettest;

namespace
{
    struct KeyFixture : ::testing::Test
    {
        // Bounds of 150 × 130 let the tests release either inside or outside the key.
        PanelButton key { PanelButton::key, PanelIcon::power };
        int clicks = 0;
        int rightClicks = 0;

        KeyFixture()
        {
            key.setBounds (0, 0, 150, 130);
            key.onClick = [this] { ++clicks; };
            key.onRightClick = [this] { ++rightClicks; };
        }

        // Hands events straight to the handlers, left button unless given another.
        void down (juce::Point<float> p, juce::ModifierKeys b = leftButton) { key.mouseDown (makeMouseEvent (key, p, b)); }
        void up (juce::Point<float> p, juce::ModifierKeys b = leftButton)   { key.mouseUp (makeMouseEvent (key, p, b)); }
    };

    // The key face's centre and height (body reduced by 7 % of the width, face by the corner size).
    struct Face { float cx, cy, height; };
    // For 150 × 130: W = 129, H = 109 and the corner c = 15.48, so the face is 78.04 high with its
    // centre at y 65.0 raised and 68.27 pushed in, where the face drops by 3 % of H (3.27).
    Face faceOf (float w, float h, bool down)
    {
        const auto W = w - 0.14f * w, H = h - 0.14f * w, c = 0.12f * W;
        const auto fy = 0.07f * w + (down ? 0.03f * H : 0.0f) + c;
        const auto fh = H - 2.0f * c;
        return { w * 0.5f, fy + fh * 0.5f, fh };
    }

    // Red clearly above green and bright; the grey test instead asks for red and green within 8 of
    // each other and bright.
    bool isRedIcon (juce::Colour c)   { return c.getRed() > c.getGreen() + 40 && c.getRed() > 150; }
    bool isGreyIcon (juce::Colour c)  { return std::abs (c.getRed() - c.getGreen()) < 8 && c.getRed() > 150; }
}

// The click comes on release, not on press, and a release at another point inside still counts.
TEST_F (KeyFixture, ClickFiresOnReleaseInsideAfterAPress)
{
    down ({ 75.0f, 65.0f });
    EXPECT_TRUE (key.isPressed());
    EXPECT_EQ (clicks, 0);
    up ({ 80.0f, 60.0f });
    EXPECT_FALSE (key.isPressed());
    EXPECT_EQ (clicks, 1);
}

// x 200 lies outside the 150-wide key: no click, and the key returns to its idle look.
TEST_F (KeyFixture, PressDraggedOffAndReleasedOutsideCallsNoClickAndRedrawsUp)
{
    const auto idle = render (key, 150, 130);
    down ({ 75.0f, 65.0f });
    up ({ 200.0f, 65.0f });
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (key.isPressed());
    const auto after = render (key, 150, 130);
    EXPECT_EQ (after.getPixelAt (75, 40), idle.getPixelAt (75, 40));
}

TEST_F (KeyFixture, ReleaseWithoutAPressIsNoClick)
{
    up ({ 75.0f, 65.0f });
    EXPECT_EQ (clicks, 0);
}

// Over a whole right press and release onRightClick runs once, and every fifth row down the centre
// column stays the same as idle while the button is held.
TEST_F (KeyFixture, RightClickCallsOnRightClickOnceAndIsNeverDrawnPressed)
{
    const auto idle = render (key, 150, 130);
    down ({ 75.0f, 65.0f }, rightButton);
    EXPECT_FALSE (key.isPressed());
    const auto held = render (key, 150, 130);
    up ({ 75.0f, 65.0f }, rightButton);

    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);
    for (int y = 0; y < 130; y += 5)
        EXPECT_EQ (held.getPixelAt (75, y), idle.getPixelAt (75, y)) << "row " << y;
}

// Passes as long as presses and releases without hooks do not crash.
TEST_F (KeyFixture, KeysWithoutHooksIgnoreClicks)
{
    key.onClick = nullptr;
    key.onRightClick = nullptr;
    down ({ 75.0f, 65.0f });
    up ({ 75.0f, 65.0f });
    up ({ 75.0f, 65.0f }, rightButton);
    SUCCEED();
}

TEST (PanelButton, LitKeyIsDrawnPushedInWithARedIcon)
{
    PanelButton up (PanelButton::key, PanelIcon::power);
    PanelButton lit (PanelButton::key, PanelIcon::power);
    lit.lit = true;
    PanelButton pressed (PanelButton::key, PanelIcon::power);
    pressed.setBounds (0, 0, 150, 130);
    pressed.mouseDown (makeMouseEvent (pressed, { 75.0f, 65.0f }, leftButton));

    const auto upImage = render (up, 150, 130);
    const auto litImage = render (lit, 150, 130);
    const auto pressedImage = render (pressed, 150, 130);

    // More than 50 red icon pixels and no grey ones when lit; the reverse when up.
    EXPECT_GT (countPixelsWhere (litImage, isRedIcon), 50);
    EXPECT_EQ (countPixelsWhere (litImage, isGreyIcon), 0);
    EXPECT_EQ (countPixelsWhere (upImage, isRedIcon), 0);
    EXPECT_GT (countPixelsWhere (upImage, isGreyIcon), 50);
    EXPECT_EQ (countPixelsWhere (pressedImage, isRedIcon), 0);   // pressed but unlit keeps the grey icon

    // Face gradient: the pushed-in face is darker near its top than near its bottom; the raised one
    // is lighter at the top. Sample beside the icon.
    const auto faceUp = faceOf (150.0f, 130.0f, false);
    // Samples 35 % of the face height above and below its centre: on the raised face about y 38
    // and 92.
    const auto faceDown = faceOf (150.0f, 130.0f, true);
    // Column 40 lies on the face but left of the icon, so only the face gradient is sampled.
    const auto sampleX = 40;   // on the face, left of the icon
    const auto brightness = [sampleX] (const juce::Image& image, float y) { return image.getPixelAt (sampleX, juce::roundToInt (y)).getBrightness(); };

    EXPECT_GT (brightness (upImage, faceUp.cy - 0.35f * faceUp.height), brightness (upImage, faceUp.cy + 0.35f * faceUp.height));
    EXPECT_LT (brightness (litImage, faceDown.cy - 0.35f * faceDown.height), brightness (litImage, faceDown.cy + 0.35f * faceDown.height));

    // Pressed and lit look the same apart from the icon colour.
    EXPECT_EQ (litImage.getPixelAt (sampleX, juce::roundToInt (faceDown.cy)), pressedImage.getPixelAt (sampleX, juce::roundToInt (faceDown.cy)));

    // The shadow of a raised key reaches lower than that of a pushed-in one.
    const auto shadowRow = juce::roundToInt (0.07f * 150.0f + (130.0f - 0.14f * 150.0f) * 1.06f);
    // 10.5 + 109 × 1.06 rounds to row 126: the raised key's shadow still covers it, the pushed-in
    // key's does not.
    EXPECT_GT (upImage.getPixelAt (75, shadowRow).getAlpha(), 0);
    EXPECT_EQ (litImage.getPixelAt (75, shadowRow).getAlpha(), 0);
}

// 7 is no PanelIcon value; both the rendered key and the icon path must match those for reset.
TEST (PanelButton, UnknownIconValuesDrawTheResetIcon)
{
    PanelButton reset (PanelButton::key, PanelIcon::reset);
    PanelButton seven (PanelButton::key, 7);
    const auto a = render (reset, 150, 130);
    const auto b = render (seven, 150, 130);
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 150; ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y)) << x << "," << y;

    // Comparing the text forms checks the paths command by command.
    const auto path7 = PanelButton::createIconPath (7, 0.0f, 0.0f, 10.0f);
    const auto pathReset = PanelButton::createIconPath (PanelIcon::reset, 0.0f, 0.0f, 10.0f);
    EXPECT_EQ (path7.toString(), pathReset.toString());
}

TEST (PanelButton, IconPathsHaveTheirShapes)
{
    const auto u = 10.0f;

    // Power: the ring's gap is at the top; the bar runs from 1.15 u above the centre to 0.1 u above.
    const auto power = PanelButton::createIconPath (PanelIcon::power, 0.0f, 0.0f, u);
    // With u = 10 the box runs from y -11.5 to 11 and is 20 wide.
    const auto powerBox = power.getBounds();
    EXPECT_NEAR (powerBox.getY(), -1.15f * u, 0.01f);
    EXPECT_NEAR (powerBox.getBottom(), 1.1f * u, 0.01f);
    EXPECT_NEAR (powerBox.getWidth(), 2.0f * u, 0.05f);

    // Reset: the arrow head's tip lies up and to the right of the arc's end at 320 degrees.
    const auto reset = PanelButton::createIconPath (PanelIcon::reset, 0.0f, 0.0f, u);
    // 5.5850534 radians is the 320 degrees of the comment; x = sin and y = -cos measure clockwise
    // from up, putting the end near (-6.43, -7.66), so the tip at (+4.5, -5.5) from it sets the
    // top of the box.
    const auto end = juce::Point<float> (std::sin (5.5850534f) * u, -std::cos (5.5850534f) * u);
    EXPECT_TRUE (reset.getBounds().contains (end.translated (0.45f * u, -0.55f * u)));
    EXPECT_NEAR (reset.getBounds().getY(), end.y - 0.55f * u, 0.01f);

    // Chevrons: previous points left, next points right.
    const auto previous = PanelButton::createIconPath (PanelIcon::previous, 0.0f, 0.0f, u).getBounds();
    const auto next = PanelButton::createIconPath (PanelIcon::next, 0.0f, 0.0f, u).getBounds();
    // Both chevrons fill the same box, x -4.5 to 4.5 and y -9.5 to 9.5 for u = 10, so only the
    // drawing order tells them apart.
    EXPECT_NEAR (previous.getX(), -0.45f * u, 1.0e-4f);
    EXPECT_NEAR (previous.getY(), -0.95f * u, 1.0e-4f);
    EXPECT_NEAR (previous.getWidth(), 0.9f * u, 1.0e-4f);
    EXPECT_NEAR (previous.getHeight(), 1.9f * u, 1.0e-4f);
    EXPECT_NEAR (next.getX(), previous.getX(), 1.0e-4f);
    EXPECT_NEAR (next.getWidth(), previous.getWidth(), 1.0e-4f);

    // The iterator's first element is the path's starting point, whose x tells on which side the
    // chevron begins.
    const auto firstX = [u] (int icon)
    {
        const auto path = PanelButton::createIconPath (icon, 0.0f, 0.0f, u);
        juce::Path::Iterator it (path);
        it.next();
        return it.x1;
    };
    EXPECT_GT (firstX (PanelIcon::previous), 0.0f);   // starts on the right, tip on the left
    EXPECT_LT (firstX (PanelIcon::next), 0.0f);

    // The none icon has no path at all.
    EXPECT_TRUE (PanelButton::createIconPath (PanelIcon::none, 0.0f, 0.0f, u).isEmpty());
}

// A hotspot draws nothing idle or lit; held, it shades the middle at alpha 0x4c and leaves the
// corner clear, and it is blank again after release.
TEST (PanelButton, HotspotShadesOnlyWhileHeld)
{
    PanelButton hotspot (PanelButton::hotspot, PanelIcon::none);
    EXPECT_EQ (countVisiblePixels (render (hotspot, 139, 130)), 0);

    hotspot.lit = true;
    EXPECT_EQ (countVisiblePixels (render (hotspot, 139, 130)), 0);

    hotspot.mouseDown (makeMouseEvent (hotspot, { 70.0f, 65.0f }, leftButton));
    const auto held = render (hotspot, 139, 130);
    EXPECT_EQ (held.getPixelAt (70, 65).getAlpha(), 0x4c);
    EXPECT_EQ (held.getPixelAt (2, 2).getAlpha(), 0);

    hotspot.mouseUp (makeMouseEvent (hotspot, { 70.0f, 65.0f }, leftButton));
    EXPECT_EQ (countVisiblePixels (render (hotspot, 139, 130)), 0);
}

// Even a lit key draws nothing at zero size.
TEST (PanelButton, ZeroSizedKeyDrawsNothing)
{
    PanelButton key (PanelButton::key, PanelIcon::next);
    key.lit = true;
    EXPECT_EQ (countVisiblePixels (render (key, 0, 0)), 0);
}

// Each of the four icons is drawn up, pressed and lit, giving twelve pictures, then a held hotspot
// makes thirteen.
TEST (PanelButton, WritesReferencePicturesOfEachKey)
{
    std::vector<juce::Image> pictures;
    for (const auto icon : { (int) PanelIcon::power, (int) PanelIcon::reset, (int) PanelIcon::previous, (int) PanelIcon::next })
    {
        PanelButton up (PanelButton::key, icon);
        pictures.push_back (render (up, 150, 130));

        PanelButton pressed (PanelButton::key, icon);
        pressed.setBounds (0, 0, 150, 130);
        pressed.mouseDown (makeMouseEvent (pressed, { 75.0f, 65.0f }, leftButton));
        pictures.push_back (render (pressed, 150, 130));

        PanelButton lit (PanelButton::key, icon);
        lit.lit = true;
        pictures.push_back (render (lit, 150, 130));
    }

    PanelButton hotspot (PanelButton::hotspot, PanelIcon::none);
    hotspot.setBounds (0, 0, 139, 130);
    hotspot.mouseDown (makeMouseEvent (hotspot, { 70.0f, 65.0f }, leftButton));
    pictures.push_back (render (hotspot, 139, 130));

    EXPECT_TRUE (savePicture (makeSheet (pictures), "keys"));
}
