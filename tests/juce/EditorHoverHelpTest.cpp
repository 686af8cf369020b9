// Hover help of the editor's tick: which control counts as hovered, the 1200 ms dwell on the
// panel's own clock, and the hand-over to the screen on every tick. A real window and a real
// pointer under Xvfb, the clock stepped by hand.
#include "EditorSession.h"
#include "PanelClock.h"

#include <gtest/gtest.h>

namespace
{
    // Appended to every knob's help text; levers and keys have their own texts without it.
    const juce::String knobSuffix = "  Double-click: type value. Alt-click: reset.";

    class HoverHelp : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Hover depends on a real window and pointer, so without a display the whole fixture
            // is skipped rather than failed.
            if (! editortest::hasDisplay())
                GTEST_SKIP() << "needs a display (run under xvfb-run)";

            // The settings are written and the editor is made before it is shown; help is then
            // switched on with settings stop 1, which the lever table reports as HELP ON.
            session.writeQuietSettings();
            session.makeEditor();
            session.showOnScreen();
            ASSERT_TRUE (editor().isShowing());
            setSettings (1);
        }

        HalvexAudioProcessorEditor& editor() { return *session.editor; }

        void setSettings (int index)
        {
            auto* parameter = session.processor->apvts.getParameter ("settings");
            // Converts the lever stop to the parameter's normalised 0..1 value before notifying
            // the host.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
        }

        // One tick at the given time of the panel clock; returns the help handed to the screen.
        juce::String tickAt (juce::uint32 time)
        {
            // Sets the time first, because the editor's tick reads the panel clock, which returns
            // this field through the lambda below.
            now = time;
            editor().timerCallback();
            return editor().scopeDisplay.helpText;
        }

        static juce::Point<int> centreOf (const juce::Component& c) { return c.getBounds().getCentre(); }

        editortest::EditorSession session;
        juce::uint32 now = 0;
        // Declared after `now`, so the field is initialised before the clock can call back into
        // it.
        halvex::clock::ScopedMillisecondCounter clock { [this] { return now; } };
    };

    // Started just below the counter's wrap, so the dwell is measured across it.
    constexpr juce::uint32 start = 0xffffff00u;

    // With start at 2^32 - 256, start + 1200 wraps to 944; help must still appear there and not at
    // start + 1199, so the elapsed time has to be worked out across the wrap.
    TEST_F (HoverHelp, ComesUpAtTheFirstTickAfter1200msAndNotAt1199)
    {
        ASSERT_TRUE (session.movePointerTo (centreOf (editor().decayKnob)));

        // The first tick over a control only records it as hovered and starts the dwell; no help
        // yet.
        EXPECT_EQ (tickAt (start), "");
        EXPECT_EQ (editor().hoveredComponent, &editor().decayKnob);
        EXPECT_EQ (tickAt (start + 1100), "");
        EXPECT_EQ (tickAt (start + 1199), "");
        EXPECT_EQ (tickAt (start + 1200), "DECAY: length of the reverb tail (RT60), 0.1 - 30 s." + knobSuffix);

        // Resting on: the same text on every tick, and it stays.
        EXPECT_EQ (tickAt (start + 60000), "DECAY: length of the reverb tail (RT60), 0.1 - 30 s." + knobSuffix);
        // Resting does not move the dwell start: it stays at the first tick's time even 60 s
        // later.
        EXPECT_EQ (editor().hoverStartMs, start);
    }

    TEST_F (HoverHelp, WithdrawnAtOnceOnAnotherControlAndTheDwellRestarts)
    {
        ASSERT_TRUE (session.movePointerTo (centreOf (editor().wetKnob)));
        tickAt (start);
        ASSERT_TRUE (tickAt (start + 1300).startsWith ("INTENSITY:"));
        // When help is shown, the screen's last help matches the current help.
        EXPECT_EQ (editor().scopeDisplay.lastHelpText, editor().scopeDisplay.helpText);

        ASSERT_TRUE (session.movePointerTo (centreOf (editor().modeSwitch)));
        // Moving to the lever withdraws the help at the very next tick, while the last text is
        // kept for the screen to fade out.
        EXPECT_EQ (tickAt (start + 1400), "");
        EXPECT_EQ (editor().hoveredComponent, &editor().modeSwitch);
        EXPECT_TRUE (editor().scopeDisplay.lastHelpText.startsWith ("INTENSITY:")) << "kept for the fade-out";

        // The dwell restarts at 1400, the first tick on the lever, so help comes at 2600 and not
        // before.
        EXPECT_EQ (tickAt (start + 1400 + 1199), "");
        EXPECT_EQ (tickAt (start + 1400 + 1200), "MODE: reverb engine - ROOM, HALL, PLATE or SPRING.");
    }

    TEST_F (HoverHelp, Resting1100msOnOneKnobThenMovingGivesOnlyTheSecondKnobsHelp)
    {
        ASSERT_TRUE (session.movePointerTo (centreOf (editor().highcutKnob)));
        tickAt (start);
        EXPECT_EQ (tickAt (start + 1100), "");

        ASSERT_TRUE (session.movePointerTo (centreOf (editor().lowcutKnob)));
        // The tick at 1200 would have completed the high-cut dwell, but the pointer is now on
        // low-cut, whose dwell starts at this tick; its help comes at 2400.
        EXPECT_EQ (tickAt (start + 1200), "");
        EXPECT_EQ (tickAt (start + 2300), "");
        EXPECT_TRUE (tickAt (start + 2400).startsWith ("LOW-CUT:"));
    }

    TEST_F (HoverHelp, LeavingAndComingBackRestartsTheDwell)
    {
        const auto knob = centreOf (editor().sizeKnob);
        ASSERT_TRUE (session.movePointerTo (knob));
        tickAt (start);
        ASSERT_TRUE (tickAt (start + 1200).startsWith ("SIZE:"));

        ASSERT_TRUE (session.movePointerTo (centreOf (editor().scopeDisplay)));
        // The screen has no help entry, so hovering it withdraws the help.
        EXPECT_EQ (tickAt (start + 1300), "") << "the screen has no help entry";

        ASSERT_TRUE (session.movePointerTo (knob));
        // Coming back to the knob starts a new dwell at 1400, so help returns only at 2600.
        EXPECT_EQ (tickAt (start + 1400), "");
        EXPECT_EQ (tickAt (start + 2599), "");
        EXPECT_TRUE (tickAt (start + 2600).startsWith ("SIZE:"));
    }

    // Situations in which no control is a candidate, however long the pointer rests.
    struct NoHelpCase
    {
        const char* name;
        // Gives the point to move the pointer to, in the editor's own coordinates.
        std::function<juce::Point<int> (HalvexAudioProcessorEditor&)> pointer;
        // Run after the pointer is placed and the earlier help is set, so each case changes state
        // with help already showing.
        std::function<void (HalvexAudioProcessorEditor&, HalvexAudioProcessor&)> prepare;
    };

    void setSettingsOf (HalvexAudioProcessor& p, int index)
    {
        auto* parameter = p.apvts.getParameter ("settings");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
    }

    juce::Point<int> onDecayKnob (HalvexAudioProcessorEditor& e) { return e.decayKnob.getBounds().getCentre(); }

    const NoHelpCase noHelpCases[] = {
        { "HelpOff", onDecayKnob, [] (auto&, auto& p) { setSettingsOf (p, 0); } },
        { "AboutPage", onDecayKnob, [] (auto&, auto& p) { setSettingsOf (p, 2); } },
        { "ValueBoxOpen", onDecayKnob, [] (auto& e, auto&) { e.valueEditor.setBounds (0, 0, 60, 20); e.valueEditor.setVisible (true); } },
        // The knob's square reaches beyond its round face; the corner belongs to the panel.
        { "KnobCornerOutsideItsCircle", [] (auto& e) { return e.decayKnob.getBounds().getTopLeft() + juce::Point<int> (2, 2); }, [] (auto&, auto&) {} },
        { "PanelBackground", [] (auto& e) { return juce::Point<int> (e.getWidth() - 40, e.getHeight() / 2 - 60); }, [] (auto&, auto&) {} },
        { "DisplayScreen", [] (auto& e) { return e.scopeDisplay.getBounds().getCentre(); }, [] (auto&, auto&) {} },
        { "EditorHidden", onDecayKnob, [] (auto& e, auto&) { e.setVisible (false); } },
    };

    class NoHoverHelp : public HoverHelp,
                        public ::testing::WithParamInterface<NoHelpCase>
    {
    };

    TEST_P (NoHoverHelp, NothingIsHandedOverAndAShowingHelpIsWithdrawn)
    {
        const auto point = GetParam().pointer (editor());
        ASSERT_TRUE (session.movePointerTo (point));

        // A help already showing from an earlier rest is withdrawn at the first tick.
        editor().scopeDisplay.setHelpText ("earlier help");
        GetParam().prepare (editor(), *session.processor);

        // Ticks every 100 ms for 5000 ms across the counter's wrap; every tick must hand over an
        // empty text.
        for (juce::uint32 t = 0; t <= 5000; t += 100)
            ASSERT_EQ (tickAt (start + t), "") << "at " << t << " ms";

        EXPECT_EQ (editor().hoveredComponent, nullptr);
        // The withdrawn text stays as the screen's last help, kept for its fade-out.
        EXPECT_EQ (editor().scopeDisplay.lastHelpText, "earlier help");
    }

    INSTANTIATE_TEST_SUITE_P (HoverHelp, NoHoverHelp, ::testing::ValuesIn (noHelpCases),
                              [] (const auto& info) { return std::string (info.param.name); });

    TEST_F (HoverHelp, OpeningTheValueBoxWithdrawsTheHelpUntilItCloses)
    {
        ASSERT_TRUE (session.movePointerTo (centreOf (editor().predelayKnob)));
        tickAt (start);
        ASSERT_TRUE (tickAt (start + 1200).startsWith ("PRE-DELAY:"));

        // Opening the value box over the knob withdraws the help and keeps it away, however long
        // the pointer rests.
        editor().showValueEditor (editor().predelayKnob, "predelay");
        ASSERT_TRUE (editor().valueEditor.isVisible());
        EXPECT_EQ (tickAt (start + 1300), "");
        EXPECT_EQ (tickAt (start + 9000), "");

        editor().closeValueEditor (false);
        ASSERT_FALSE (editor().valueEditor.isVisible());
        // After the box closes, the pointer is moved onto the knob again; the dwell then counts
        // from the 9100 tick, so help returns at 10300.
        ASSERT_TRUE (session.movePointerTo (centreOf (editor().predelayKnob)));
        EXPECT_EQ (tickAt (start + 9100), "");
        EXPECT_TRUE (tickAt (start + 10300).startsWith ("PRE-DELAY:"));
    }

    TEST_F (HoverHelp, EveryRegisteredControlGivesItsOwnText)
    {
        // Each iteration restarts at start; the first tick on a new control resets the dwell, so
        // the same times can be reused.
        for (const auto& entry : editor().helpEntries)
        {
            auto* control = entry.component;
            auto bounds = control->getBounds();
            ASSERT_TRUE (session.movePointerTo (bounds.getCentre())) << entry.text;

            // Skips a control whose centre is covered by another child, since hovering there would
            // show that child's help.
            if (editor().getComponentAt (bounds.getCentre()) != control)
                continue;  // covered at its centre by another control

            tickAt (start);
            EXPECT_EQ (tickAt (start + 1200), entry.text);
        }
    }

    TEST_F (HoverHelp, ReferencePicturesAtTheSmallestInitialAndLargestSizes)
    {
        const juce::Point<int> sizes[] = { { 688, 384 }, { 1100, 614 }, { 2752, 1536 } };
        // Time advances on every tick across sizes so the dwell is never measured backwards.
        juce::uint32 t = start;

        for (auto size : sizes)
        {
            editor().setSize (size.x, size.y);
            ASSERT_TRUE (session.movePointerTo (centreOf (editor().decayKnob)));
            tickAt (t += 100);
            ASSERT_TRUE (tickAt (t += 1200).startsWith ("DECAY:"));

            // The screen fades its help box in over its own ticks.
            for (int i = 0; i < 30; ++i)
                editor().scopeDisplay.timerCallback();

            const auto picture = editor().createComponentSnapshot (editor().getLocalBounds(), true, 1.0f);
            EXPECT_TRUE (editortest::savePicture (picture, "hover-help-" + juce::String (size.x) + "x" + juce::String (size.y)));

            // Moving to the screen and ticking withdraws the help before the next size.
            ASSERT_TRUE (session.movePointerTo (centreOf (editor().scopeDisplay)));
            tickAt (t += 100);
        }
    }
}
