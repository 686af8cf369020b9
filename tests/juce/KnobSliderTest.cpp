/*
 * Tests how KnobSlider takes the mouse: a round hit area 5 % wider than the cap, clicks outside it
 * falling through to the component beneath, ctrl- and alt-presses going to onAltClick and never
 * moving the value, and double clicks going to onDoubleClick without a reset. The fixture builds a
 * 240-pixel knob at value 0.5 and turns on juce::Slider's alt-double-click reset to 0, so the
 * tests can show that KnobSlider does not pass such clicks on. Mouse events are built with
 * makeMouseEvent and handed straight to the handlers.
 */
#include "KnobSlider.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace widgettest;

namespace
{
    // A 240-pixel knob component: cap diameter 200, hit radius exactly 105 around (120, 120).
    struct KnobFixture : ::testing::Test
    {
        KnobSlider knob { false };
        int altClicks = 0;
        int doubleClicks = 0;

        KnobFixture()
        {
            knob.setBounds (0, 0, 240, 240);
            knob.setRange (0.0, 1.0);
            knob.setValue (0.5, juce::dontSendNotification);
            // 260 pixels of drag span the whole range, so the 60-pixel drag in pressAndDrag
            // changes the value noticeably.
            knob.setMouseDragSensitivity (260);
            // juce::Slider's own reset, which DoubleClickCallsTheHookAndNeverResets expects never
            // to be reached.
            knob.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
        }

        // Presses at the centre, drags 60 pixels up and releases, with the same modifiers and the
        // press point as the mouse-down position on every event.
        void pressAndDrag (juce::ModifierKeys mods)
        {
            const juce::Point<float> start { 120.0f, 120.0f };
            knob.mouseDown (makeMouseEvent (knob, start, mods, 1, start));
            knob.mouseDrag (makeMouseEvent (knob, { 120.0f, 60.0f }, mods, 1, start));
            knob.mouseUp (makeMouseEvent (knob, { 120.0f, 60.0f }, mods, 1, start));
        }
    };
}

// The cap radius of 100 plus 5 % gives 105: from the centre at 120, pixel 225 is inside and 226
// outside, and the same holds in each direction.
TEST_F (KnobFixture, HitAreaIsTheCapPlusFivePercentOfItsRadius)
{
    const struct { int x, y; bool inside; } cases[] = {
        { 120, 120, true },
        { 225, 120, true },  { 226, 120, false },   // right rim, one pixel out
        { 15, 120, true },   { 14, 120, false },
        { 120, 15, true },   { 120, 14, false },
        { 120, 225, true },  { 120, 226, false },
        { 0, 0, false },     { 239, 239, false },   // corners of the square component
    };

    for (const auto& c : cases)
        EXPECT_EQ (knob.hitTest (c.x, c.y), c.inside) << c.x << "," << c.y;
}

// On a 300 × 240 knob the circle keeps radius 105 but is centred at x 150, so 150 + 105 = 255 is
// the last pixel inside.
TEST_F (KnobFixture, NonSquareKnobTakesItsShorterSide)
{
    knob.setBounds (0, 0, 300, 240);
    EXPECT_TRUE (knob.hitTest (255, 120));
    EXPECT_FALSE (knob.hitTest (256, 120));
}

// getComponentAt consults hitTest, so a point inside the square but outside the rim must reach the
// component added beneath the knob.
TEST_F (KnobFixture, ClicksOutsideTheRimFallThroughToTheComponentBeneath)
{
    juce::Component parent, beneath;
    parent.setBounds (0, 0, 300, 300);
    parent.setVisible (true);
    parent.addAndMakeVisible (beneath);
    parent.addAndMakeVisible (knob);
    beneath.setBounds (0, 0, 300, 300);
    knob.setBounds (10, 10, 240, 240);

    EXPECT_EQ (parent.getComponentAt (10 + 225, 10 + 120), &knob);
    EXPECT_EQ (parent.getComponentAt (10 + 226, 10 + 120), &beneath);
    // Detaches both children before these locals go out of scope, so the fixture's knob, which
    // outlives them, is left without a parent.
    parent.removeAllChildren();
}

TEST_F (KnobFixture, PlainPressDragsTheKnob)
{
    pressAndDrag (leftButton);
    EXPECT_GT (knob.getValue(), 0.5);
}

// For each of ctrl and alt, the value stays at 0.5 both with and without a hook, and the hook runs
// once per press, two times in all.
TEST_F (KnobFixture, CtrlOrAltPressNeverReachesTheSlider)
{
    for (const auto modifier : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier | modifier);

        knob.onAltClick = nullptr;
        pressAndDrag (mods);
        EXPECT_EQ (knob.getValue(), 0.5) << "no hook, modifier " << modifier;

        knob.onAltClick = [this] { ++altClicks; };
        pressAndDrag (mods);
        EXPECT_EQ (knob.getValue(), 0.5) << "hook, modifier " << modifier;
    }
    EXPECT_EQ (altClicks, 2);
}

TEST_F (KnobFixture, DoubleClickCallsTheHookAndNeverResets)
{
    // A click count of 2 marks the event as a double click.
    const auto e = makeMouseEvent (knob, { 120.0f, 120.0f }, leftButton, 2);
    knob.mouseDoubleClick (e);
    EXPECT_EQ (knob.getValue(), 0.5);

    knob.onDoubleClick = [this] { ++doubleClicks; };
    knob.mouseDoubleClick (e);
    EXPECT_EQ (doubleClicks, 1);
    EXPECT_EQ (knob.getValue(), 0.5);
}

TEST (KnobSlider, IsARotaryDragKnobWithoutATextBox)
{
    KnobSlider small (true);
    EXPECT_TRUE (small.smallKnob);
    EXPECT_EQ (small.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (small.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE (KnobSlider (false).smallKnob);
}

// A knob that was never given bounds has a radius of 0 and takes no point.
TEST (KnobSlider, ZeroSizedKnobTakesNoClicks)
{
    KnobSlider knob (false);
    EXPECT_FALSE (knob.hitTest (1, 1));
    EXPECT_FALSE (knob.hitTest (-1, 0));
}
