/*
 * Tests a multi-stop lever widget bound to a host parameter. Host-side value changes and direct
 * timerCallback ticks check that the lever eases toward its target stop. Synthesised mouse
 * presses, drags and releases check the gesture bracketing, the parameter writes and the onChange
 * reports. Offscreen renders are sampled pixel by pixel to see where the band and the lever are
 * drawn. Every fixture test shares one parameter, one recorder and one list of reported indices.
 */
#include "SwitchSlider.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace widgettest;

namespace
{
    // The engine-mode lever of the panel: four stops, a band over the engine legends.
    const std::vector<float> modeStops { 2067.0f, 2172.0f, 2290.0f, 2397.0f };
    // Design-space rectangle of x, y, width and height; the fixture sizes the component to this
    // 310 by 510 so pointer maths stays one-to-one.
    const juce::Rectangle<float> modeBounds { 3990.0f, 1960.0f, 310.0f, 510.0f };
    // Lies 80 units in from modeBounds' left edge, which is why the mouse helpers press at x 80.
    constexpr float modeKnobX = 4070.0f;
    const SwitchHighlight modeBand { 4097.0f, 4282.0f, 76.0f };

    // Members initialise in declaration order, so host and mode must stay above recorder and
    // lever, which both take mode by reference.
    struct ModeSwitchFixture : ::testing::Test
    {
        ParameterHost host;
        // Starts at index 2, so the lever opens on its third stop.
        juce::AudioParameterChoice& mode = host.add (std::make_unique<juce::AudioParameterChoice> (
            juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "ROOM", "HALL", "PLATE", "SPRING" }, 2));
        HostRecorder recorder { mode };
        std::unique_ptr<SwitchSlider> lever = std::make_unique<SwitchSlider> (mode, modeKnobX, modeStops, modeBounds, modeBand);
        std::vector<int> changes;

        ModeSwitchFixture()
        {
            lever->setBounds (0, 0, 310, 510);   // one component pixel per design unit
            // Only user input should reach this list; host-driven moves are checked to leave it
            // empty.
            lever->onChange = [this] (int index) { changes.push_back (index); };
        }

        // Choice parameters take a normalised 0 to 1 value, so the index is converted first.
        void setFromHost (int index) { mode.setValueNotifyingHost (mode.convertTo0to1 ((float) index)); }

        // Ticks until the easing stops and returns the tick count; the 1000-tick cap turns an
        // endless animation into a failed count instead of a hang.
        int runAnimation()
        {
            int ticks = 0;
            while (lever->isAnimating() && ticks < 1000)
            {
                lever->timerCallback();
                ++ticks;
            }
            return ticks;
        }

        // Pointer position (component pixels) of a design y.
        static float yOf (float designY) { return designY - modeBounds.getY(); }

        // x 80 is the knob column; only y selects the stop.
        void press (float y, juce::ModifierKeys buttons = leftButton)
        {
            lever->mouseDown (makeMouseEvent (*lever, { 80.0f, y }, buttons));
        }
        void drag (float y) { lever->mouseDrag (makeMouseEvent (*lever, { 80.0f, y }, leftButton)); }
        void release (float y, juce::ModifierKeys buttons = leftButton)
        {
            lever->mouseUp (makeMouseEvent (*lever, { 80.0f, y }, buttons));
        }
    };
}

TEST_F (ModeSwitchFixture, OpensAtTheParameterStopWithoutAnimation)
{
    EXPECT_EQ (lever->getTargetStop(), 2);
    EXPECT_EQ (lever->getShownPosition(), 2.0f);
    EXPECT_FALSE (lever->isAnimating());
}

TEST_F (ModeSwitchFixture, HostChangeEasesToTheStopAndNeverCallsOnChange)
{
    setFromHost (3);
    EXPECT_EQ (lever->getTargetStop(), 3);
    EXPECT_EQ (lever->getShownPosition(), 2.0f);
    EXPECT_TRUE (lever->isAnimating());

    lever->timerCallback();
    // One tick covers 0.35 of the one-stop move, from 2.0 to 2.35.
    EXPECT_FLOAT_EQ (lever->getShownPosition(), 2.35f);

    // One tick has already run above, so 13 more finish the move.
    EXPECT_EQ (runAnimation(), 13);   // 14 ticks in all for a one-stop move
    EXPECT_EQ (lever->getShownPosition(), 3.0f);
    EXPECT_FALSE (lever->isAnimating());

    setFromHost (0);   // three stops back
    // A three-stop move takes 17 ticks from rest, more than the one-stop move.
    EXPECT_EQ (runAnimation(), 17);
    EXPECT_EQ (lever->getShownPosition(), 0.0f);
    EXPECT_TRUE (changes.empty());
}

TEST_F (ModeSwitchFixture, NewTargetDuringMovementRedirectsTheEasing)
{
    // One tick toward stop 3, then the target changes to 0 mid-move; the lever must still settle
    // exactly on 0.
    setFromHost (3);
    lever->timerCallback();
    setFromHost (0);
    runAnimation();
    EXPECT_EQ (lever->getShownPosition(), 0.0f);
    EXPECT_FALSE (lever->isAnimating());
}

TEST_F (ModeSwitchFixture, ClickOnTheCurrentStopOpensAndClosesOneGestureAndChangesNothing)
{
    // Design y 2310 is 20 from stop 2 (2290) and 87 from stop 3 (2397), so the nearest stop is
    // still the current one.
    press (yOf (2290.0f) + 20.0f);   // nearer to stop 2 than to any other
    release (yOf (2290.0f) + 20.0f);

    EXPECT_EQ (recorder.gestureBegins, 1);
    EXPECT_EQ (recorder.gestureEnds, 1);
    EXPECT_TRUE (recorder.values.empty());
    EXPECT_TRUE (changes.empty());
    EXPECT_EQ (mode.getIndex(), 2);
}

TEST_F (ModeSwitchFixture, ClickOnAnotherStopSetsTheParameterInsideTheGesture)
{
    // Pressing writes the value at once, while the gesture stays open until release.
    press (yOf (2067.0f));
    EXPECT_EQ (mode.getIndex(), 0);
    EXPECT_EQ (lever->getTargetStop(), 0);
    EXPECT_EQ (recorder.gestureBegins, 1);
    EXPECT_EQ (recorder.gestureEnds, 0);
    release (yOf (2067.0f));

    EXPECT_EQ (recorder.gestureEnds, 1);
    EXPECT_EQ (recorder.values.size(), 1u);
    EXPECT_EQ (changes, std::vector<int> { 0 });
    EXPECT_TRUE (lever->isAnimating());   // the user's own pick also slides
}

TEST_F (ModeSwitchFixture, HalfwayClickPicksTheLowerIndex)
{
    setFromHost (3);
    // Midpoint 2231, pixel 271, is 59 from both stops; the tie must resolve to index 1.
    press (yOf ((2172.0f + 2290.0f) * 0.5f));   // exactly between stops 1 and 2
    release (yOf ((2172.0f + 2290.0f) * 0.5f));
    EXPECT_EQ (mode.getIndex(), 1);
    EXPECT_EQ (changes, std::vector<int> { 1 });
}

TEST_F (ModeSwitchFixture, SlowDragFromFirstToLastStopReportsEachStopOnce)
{
    setFromHost (0);
    press (yOf (2067.0f));
    // Steps one pixel at a time from pixel 107 to 437; stop 0 is already current, so only 1, 2 and
    // 3 may be reported.
    for (float y = yOf (2067.0f); y <= yOf (2397.0f); y += 1.0f)
        drag (y);
    release (yOf (2397.0f));

    EXPECT_EQ (changes, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (mode.getIndex(), 3);
    EXPECT_EQ (recorder.gestureBegins, 1);
    EXPECT_EQ (recorder.gestureEnds, 1);
}

TEST_F (ModeSwitchFixture, OtherButtonsBeginAndEndNoGesture)
{
    // A right-button press and release must neither open a gesture nor move the parameter.
    press (yOf (2067.0f), rightButton);
    release (yOf (2067.0f), rightButton);
    EXPECT_EQ (recorder.gestureBegins, 0);
    EXPECT_EQ (recorder.gestureEnds, 0);
    EXPECT_EQ (mode.getIndex(), 2);
}

TEST (SwitchSlider, ParameterValuesRoundHalfAwayFromZeroAndClampToTheStops)
{
    ParameterHost host;
    auto& raw = host.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "raw", 1 }, "Raw",
                                                                       juce::NormalisableRange<float> (-2.0f, 6.0f), 0.0f));
    SwitchSlider lever (raw, modeKnobX, modeStops, modeBounds, {});

    // Rounds half away from zero, then clamps: 2.5 gives 3, 0.5 gives 1, 4.6 rounds to 5 and
    // clamps to 3, and -2 stays at 0.
    const struct { float value; int stop; } cases[] = {
        { 2.5f, 3 }, { -0.4f, 0 }, { 1.49f, 1 }, { 0.5f, 1 }, { -2.0f, 0 }, { 4.6f, 3 }, { 6.0f, 3 },
    };

    for (const auto& c : cases)
    {
        raw.setValueNotifyingHost (raw.convertTo0to1 (c.value));
        EXPECT_EQ (lever.getTargetStop(), c.stop) << "value " << c.value;
    }
}

TEST (SwitchSlider, OpensClampedWhenTheParameterIsBeyondTheLastStop)
{
    ParameterHost host;
    auto& raw = host.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "raw", 1 }, "Raw",
                                                                       juce::NormalisableRange<float> (0.0f, 9.0f), 7.0f));
    // Raw value 7 is past the last stop index 3.
    SwitchSlider lever (raw, modeKnobX, modeStops, modeBounds, {});
    EXPECT_EQ (lever.getTargetStop(), 3);
    EXPECT_EQ (lever.getShownPosition(), 3.0f);
    EXPECT_EQ (raw.get(), 7.0f);   // the parameter itself is not corrected
}

TEST_F (ModeSwitchFixture, BandJumpsToTheNewStopWhileTheLeverStillSlides)
{
    // Pixel column 210 lies inside the band's span of 107 to 292, and 80 is the lever column.
    const auto bandX = juce::roundToInt (4200.0f - modeBounds.getX());
    const auto leverX = juce::roundToInt (modeKnobX - modeBounds.getX());
    const auto pixelAt = [] (const juce::Image& image, int x, float designY)
    {
        return image.getPixelAt (x, juce::roundToInt (yOf (designY)));
    };

    // Each sample is taken at the row of a stop, using yOf.
    auto before = render (*lever, 310, 510);
    EXPECT_EQ (pixelAt (before, bandX, 2290.0f).getAlpha(), 0x42);
    EXPECT_EQ (pixelAt (before, bandX, 2067.0f).getAlpha(), 0);

    setFromHost (0);
    auto after = render (*lever, 310, 510);
    // The band is drawn at the target stop right away, while the lever is still drawn at its shown
    // position.
    EXPECT_EQ (pixelAt (after, bandX, 2067.0f).getAlpha(), 0x42);
    EXPECT_EQ (pixelAt (after, bandX, 2290.0f).getAlpha(), 0);
    EXPECT_EQ (pixelAt (after, leverX, 2290.0f).getAlpha(), 255);   // lever not yet moved
    EXPECT_EQ (pixelAt (after, leverX, 2067.0f).getAlpha(), 0);

    runAnimation();
    auto settled = render (*lever, 310, 510);
    EXPECT_EQ (pixelAt (settled, leverX, 2067.0f).getAlpha(), 255);
    EXPECT_EQ (pixelAt (settled, leverX, 2290.0f).getAlpha(), 0);
}

TEST (SwitchSlider, WithoutABandOnlyTheLeverIsDrawn)
{
    ParameterHost host;
    auto& mode = host.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "ROOM", "HALL", "PLATE", "SPRING" }, 2));
    SwitchSlider lever (mode, modeKnobX, modeStops, modeBounds, {});
    const auto image = render (lever, 310, 510);
    // With an empty highlight, the band column at row 330 (stop 2) stays transparent while the
    // lever column stays opaque.
    EXPECT_EQ (image.getPixelAt (210, juce::roundToInt (2290.0f - 1960.0f)).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (80, juce::roundToInt (2290.0f - 1960.0f)).getAlpha(), 255);
}

TEST_F (ModeSwitchFixture, ZeroSizedSwitchDrawsNothingAndIgnoresClicks)
{
    // Nothing may be drawn at zero size, and the press at y 10 must leave the index at 2.
    const auto image = render (*lever, 0, 0);
    EXPECT_EQ (countVisiblePixels (image), 0);
    press (10.0f);
    release (10.0f);
    EXPECT_EQ (mode.getIndex(), 2);
}

TEST (SwitchSlider, WritesReferencePicturesOfEachStop)
{
    ParameterHost host;
    auto& mode = host.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "ROOM", "HALL", "PLATE", "SPRING" }, 0));
    auto& view = host.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "view", 1 }, "View", juce::StringArray { "DECAY", "WAVE", "X-Y" }, 0));

    SwitchSlider modeLever (mode, modeKnobX, modeStops, modeBounds, modeBand);
    // A second, three-stop lever with its own knob x, stops and bounds and no band, rendered at
    // half its 270 by 400 size.
    SwitchSlider viewLever (view, 4789.0f, { 477.0f, 611.0f, 737.0f }, { 4729.0f, 407.0f, 270.0f, 400.0f }, {});

    std::vector<juce::Image> pictures;
    for (int stop = 0; stop < 4; ++stop)
    {
        mode.setValueNotifyingHost (mode.convertTo0to1 ((float) stop));
        // No tick cap here; a lever that never settles would hang this test.
        while (modeLever.isAnimating())
            modeLever.timerCallback();
        // Half of the 310 by 510 design size.
        pictures.push_back (render (modeLever, 155, 255));
    }
    for (int stop = 0; stop < 3; ++stop)
    {
        view.setValueNotifyingHost (view.convertTo0to1 ((float) stop));
        while (viewLever.isAnimating())
            viewLever.timerCallback();
        pictures.push_back (render (viewLever, 135, 200));
    }

    // One frame halfway through a move, to show the lever between stops.
    mode.setValueNotifyingHost (mode.convertTo0to1 (1.0f));
    // Going from stop 3 back to 1, two ticks leave the lever between stops for the extra frame.
    for (int i = 0; i < 2; ++i)
        modeLever.timerCallback();
    pictures.push_back (render (modeLever, 155, 255));

    // The seven settled stops and the mid-move frame are combined into one sheet, and the save
    // must report success.
    EXPECT_TRUE (savePicture (makeSheet (pictures), "lever_stops"));
}
