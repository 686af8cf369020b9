// What the levers, keys, the power parameter, the display's power level and the zoom knob do and
// say on the screen.
#include "EditorTestSupport.h"
#include "WidgetTestSupport.h"

namespace
{
using editortest::EditorOnScreenTest;
using editortest::EditorTest;

// One row of the lever table: the lever's name as used in the map in ReportsTheStop, the stop
// passed to its change handler, and the exact text the display must then show.
struct LeverCase
{
    const char* lever;
    int stop;
    const char* message;
};

// Prints a case as "mode stop 7" so that a failing parameterised run names the lever and stop
// rather than raw bytes.
std::ostream& operator<< (std::ostream& out, const LeverCase& c)
{
    return out << c.lever << " stop " << c.stop;
}

// Stops outside a lever's range are expected to clamp: mode at -1 reports the first engine and at
// 7 the last, view at 5 the last view, and settings at 5 the about page.
const LeverCase leverCases[] = {
    { "mode", -1, "MODE  ROOM" },
    { "mode", 1, "MODE  HALL" },
    { "mode", 2, "MODE  PLATE" },
    { "mode", 7, "MODE  SPRING" },
    { "scale", 0, "SCALE  LIN" },
    { "scale", 1, "SCALE  dB" },
    { "view", 0, "VIEW  DECAY" },
    { "view", 1, "VIEW  WAVE" },
    { "view", 5, "VIEW  X-Y" },
    { "settings", 0, "HELP  OFF" },
    { "settings", 1, "HELP  ON" },
    { "settings", 5, "ABOUT" },
};

class EditorLeverTest : public EditorTest, public ::testing::WithParamInterface<LeverCase> {};

TEST_P (EditorLeverTest, ReportsTheStop)
{
    const auto& c = GetParam();
    auto& e = makeEditor();
    const std::map<std::string, SwitchSlider*> levers {
        { "mode", &e.modeSwitch }, { "scale", &e.scaleSwitch }, { "view", &e.viewSwitch }, { "settings", &e.settingsSwitch }
    };
    // `at` throws for a name missing from the map, so a misspelt table row fails loudly instead of
    // dereferencing null.
    auto* lever = levers.at (c.lever);
    ASSERT_TRUE (lever->onChange);
    // The handler is called directly with the stop, without a mouse, so only the editor's reaction
    // to a stop change is tested.
    lever->onChange (c.stop);
    EXPECT_EQ (message(), c.message);
}

INSTANTIATE_TEST_SUITE_P (Stops, EditorLeverTest, ::testing::ValuesIn (leverCases));

TEST_F (EditorTest, LeverMovedByTheUserSetsItsParameterAndReports)
{
    auto& e = makeEditor();
    // Runs at the largest size; the click point below is 2 px above the lever's bottom edge, which
    // the test expects to select the last view stop, value 2.
    e.setSize (2752, 1536);
    auto& lever = e.viewSwitch;
    const auto lastStop = juce::Point<float> (lever.getWidth() * 0.5f, (float) lever.getHeight() - 2.0f);
    // Both the press and the release are sent at the same point, as a click without a drag.
    lever.mouseDown (widgettest::makeMouseEvent (lever, lastStop, widgettest::leftButton));
    lever.mouseUp (widgettest::makeMouseEvent (lever, lastStop, widgettest::leftButton));
    EXPECT_EQ (realValue ("view"), 2.0f);
    EXPECT_EQ (message(), "VIEW  X-Y");
}

// Whether the lamp and the key were already switched when the gesture ended, and the message then.
struct GestureWatch : juce::AudioProcessorParameter::Listener
{
    GestureWatch (juce::AudioProcessorParameter& p, HalvexAudioProcessorEditor& e) : parameter (p), editor (e)
    {
        parameter.addListener (this);
    }
    ~GestureWatch() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override
    {
        if (starting)
            return;
        // Fields start true, so if the gesture end never arrives they stay true and the
        // EXPECT_FALSE checks in the power-key test fail.
        ledAtGestureEnd = editor.powerLed.on;
        keyAtGestureEnd = editor.powerKey.lit;
        // Captured at the end of the gesture; the power-key test expects it still empty here, so
        // the power message must come after the host sees the gesture close.
        messageAtGestureEnd = editor.scopeDisplay.message;
    }

    juce::AudioProcessorParameter& parameter;
    HalvexAudioProcessorEditor& editor;
    bool ledAtGestureEnd = true, keyAtGestureEnd = true;
    juce::String messageAtGestureEnd;
};

TEST_F (EditorTest, PowerKeyFlipsPowerInOneGestureLampAndKeyFirst)
{
    auto& e = makeEditor();
    auto& power = parameter ("power");
    // The recorder and the watch both listen to the same power parameter, so one counts begin and
    // end calls while the other reads the editor's state at the end.
    widgettest::HostRecorder host (power);
    GestureWatch watch (power, e);

    e.powerKey.onClick();

    EXPECT_EQ (realValue ("power"), 0.0f);
    EXPECT_EQ (host.gestureBegins, 1);
    EXPECT_EQ (host.gestureEnds, 1);
    // One gesture carrying exactly one value: the flip from on to off is not split into several
    // host updates.
    EXPECT_EQ (host.values, std::vector<float> { 0.0f });
    EXPECT_FALSE (watch.ledAtGestureEnd);
    EXPECT_FALSE (watch.keyAtGestureEnd);
    EXPECT_TRUE (watch.messageAtGestureEnd.isEmpty());
    EXPECT_FALSE (e.powerOn);
    EXPECT_EQ (message(), "POWER  OFF");

    // The second click turns power back on and opens a second gesture, so gestureBegins is now 2.
    e.powerKey.onClick();
    EXPECT_EQ (realValue ("power"), 1.0f);
    EXPECT_TRUE (e.powerOn);
    EXPECT_TRUE (e.powerLed.on);
    EXPECT_TRUE (e.powerKey.lit);
    EXPECT_EQ (message(), "POWER  ON");
    EXPECT_EQ (host.gestureBegins, 2);
}

TEST_F (EditorTest, PowerFromTheHostSwitchesLampAndKeyRepaintingOnlyOnChange)
{
    auto& e = makeEditor();
    auto& lampRepaints = widgettest::RepaintCounter::attachTo (e.powerLed);
    auto& keyRepaints = widgettest::RepaintCounter::attachTo (e.powerKey);

    // A change from the host, not from the key: lamp and key each ask for exactly one repaint, and
    // no message is shown.
    setRealValue ("power", 0.0f);
    EXPECT_FALSE (e.powerOn);
    EXPECT_FALSE (e.powerLed.on);
    EXPECT_FALSE (e.powerKey.lit);
    EXPECT_EQ (lampRepaints.requests, 1);
    EXPECT_EQ (keyRepaints.requests, 1);
    EXPECT_TRUE (message().isEmpty());

    // Repeating the value already held must leave both repaint counts at 1, so repaints happen
    // only on an actual change.
    e.handlePowerChanged (0.0f);
    EXPECT_EQ (lampRepaints.requests, 1);
    EXPECT_EQ (keyRepaints.requests, 1);
}

TEST_F (EditorTest, PowerFromAnotherThreadArrivesOnTheMessageThread)
{
    auto& e = makeEditor();
    auto& power = parameter ("power");
    // The parameter is changed from a thread other than the message thread; the editor's widgets
    // are only checked after that thread has joined and the message loop has been pumped.
    std::thread host ([&power] { power.setValueNotifyingHost (0.0f); });
    host.join();
    editortest::pumpFor (50);
    EXPECT_FALSE (e.powerOn);
    EXPECT_FALSE (e.powerLed.on);
}

TEST_F (EditorTest, ResetRestoresTheSoundAndLeavesPowerAndDisplayAlone)
{
    auto& e = makeEditor();
    // Sound parameters are expected back at their defaults after reset; display parameters must
    // keep the values set here.
    const std::pair<const char*, float> sound[] = { { "decay", 9.0f }, { "predelay", 80.0f }, { "size", 1.7f },
        { "wet", 70.0f }, { "highcut", 4000.0f }, { "lowcut", 300.0f }, { "width", 40.0f }, { "mode", 3.0f } };
    const std::pair<const char*, float> display[] = { { "power", 0.0f }, { "view", 2.0f }, { "scale", 1.0f },
        { "zoom", 0.5f }, { "settings", 1.0f } };
    for (const auto& [id, value] : sound)
        setRealValue (id, value);
    for (const auto& [id, value] : display)
        setRealValue (id, value);

    e.resetKey.onClick();

    for (const auto& [id, value] : sound)
    {
        auto& p = parameter (id);
        // Compared in the parameter's normalised range, since getValue and getDefaultValue both
        // return 0..1 values.
        EXPECT_FLOAT_EQ (p.getValue(), p.getDefaultValue()) << id;
    }
    for (const auto& [id, value] : display)
        EXPECT_NEAR (realValue (id), value, 1.0e-4f) << id;
    EXPECT_EQ (message(), "RESET");
}

TEST_F (EditorTest, AbKeyOnAnEmptySlotBCopiesAAndBack)
{
    auto& e = makeEditor();
    auto& tagRepaints = widgettest::RepaintCounter::attachTo (e.abIndicator);
    setRealValue ("decay", 5.0f);

    // Slot B is empty, so the first switch copies A into B: decay stays 5 and the indicator tag
    // repaints once.
    e.abKey.onClick();
    EXPECT_EQ (e.abIndicator.activeSlot, 1);
    EXPECT_EQ (processor->abActive, 1);
    EXPECT_NEAR (realValue ("decay"), 5.0f, 1.0e-3f);
    EXPECT_EQ (message(), "A/B  >  B");
    EXPECT_EQ (tagRepaints.requests, 1);

    // Decay is changed while B is active; switching back to A must restore A's 5, not keep the 1.
    setRealValue ("decay", 1.0f);
    e.abKey.onClick();
    EXPECT_EQ (e.abIndicator.activeSlot, 0);
    EXPECT_NEAR (realValue ("decay"), 5.0f, 1.0e-3f);
    EXPECT_EQ (message(), "A/B  >  A");
}

TEST_F (EditorTest, PresetKeysWrapAtTheEndsWithoutAMessage)
{
    // The preset list is rebuilt before the editor is made, with three entries and only the last
    // given a distinctive decay of 12.
    processor->presets.clear();
    for (const auto* name : { "FIRST", "SECOND", "LAST" })
    {
        halvex::Preset preset;
        preset.name = name;
        processor->presets.push_back (preset);
    }
    processor->presets.back().decay = 12.0f;
    processor->currentPresetIndex = 0;
    auto& e = makeEditor();

    // From index 0, the previous key wraps to the last preset, 2, and loads its decay of 12
    // without a message.
    e.presetPrevKey.onClick();
    EXPECT_EQ (processor->currentPresetIndex, 2);
    EXPECT_NEAR (realValue ("decay"), 12.0f, 1.0e-3f);
    EXPECT_TRUE (message().isEmpty());

    // From the last index, the next key wraps back to 0.
    e.presetNextKey.onClick();
    EXPECT_EQ (processor->currentPresetIndex, 0);
    EXPECT_TRUE (message().isEmpty());

    // Both keys open the same preset menu with a right click.
    EXPECT_TRUE (e.presetPrevKey.onRightClick);
    EXPECT_TRUE (e.presetNextKey.onRightClick);
}

TEST_F (EditorTest, ScreenTintFollowsThePowerLevelBeyondItsThreshold)
{
    auto& e = makeEditor();
    auto& repaints = widgettest::RepaintCounter::attachTo (e.screenTint);
    ASSERT_TRUE (e.scopeDisplay.onPowerLevel);

    // 0.998 is close enough to the tint's current level of 1 to be ignored: the level stays 1 and
    // no repaint is asked for.
    e.scopeDisplay.onPowerLevel (0.998f);
    EXPECT_EQ (e.screenTint.getLevel(), 1.0f);
    EXPECT_EQ (repaints.requests, 0);

    // 0.99 is far enough from 1 to be applied, with one repaint.
    e.scopeDisplay.onPowerLevel (0.99f);
    EXPECT_EQ (e.screenTint.getLevel(), 0.99f);
    EXPECT_EQ (repaints.requests, 1);
}

TEST_F (EditorTest, ScreenTintFadesWithTheDisplayAfterPowerOff)
{
    auto& e = makeEditor();
    // Power is turned off by the key, then the display's own ticks drive the fade that the tint is
    // expected to follow.
    e.powerKey.onClick();
    std::vector<float> levels;
    for (int i = 0; i < 40; ++i)
    {
        e.scopeDisplay.timerCallback();
        levels.push_back (e.screenTint.getLevel());
    }
    EXPECT_LT (levels.front(), 1.0f);
    EXPECT_GT (levels.front(), 0.0f);
    EXPECT_EQ (levels.back(), 0.0f);
    // Sorted when read backwards means the levels never rise from one tick to the next, ending at
    // 0 after 40 ticks.
    EXPECT_TRUE (std::is_sorted (levels.rbegin(), levels.rend()));
}

TEST_F (EditorTest, ZoomCaptionNotShownWithThePointerElsewhere)
{
    // No pointer is over the zoom knob here, so neither a host zoom change nor a moved decay knob
    // may put text on the display.
    auto& e = makeEditor();
    setRealValue ("zoom", 0.5f);
    EXPECT_TRUE (message().isEmpty());
    e.decayKnob.setValue (4.0, juce::sendNotificationSync);
    EXPECT_TRUE (message().isEmpty());
}


TEST_F (EditorOnScreenTest, ZoomCaptionWithThePointerOverTheZoomKnob)
{
    auto& e = *editor;
    // The on-screen fixture shows a real window, so the pointer can actually hover the knob; the
    // assertion stops the test if it does not.
    editortest::movePointerTo (e, e.zoomKnob.getBounds().getCentre());
    ASSERT_TRUE (e.zoomKnob.isMouseOver());

    // From the host: the caption describes the new zoom.
    setRealValue ("zoom", 0.5f);
    // The caption follows a host change only after the message loop has been pumped.
    editortest::pumpFor (20);
    EXPECT_TRUE (message().isNotEmpty());
    EXPECT_EQ (message(), e.scopeDisplay.getZoomCaption());

    // From the mouse wheel over the knob.
    e.scopeDisplay.message.clear();
    // The wheel event's fields are deltaX, deltaY, reversed, smooth and inertial; a positive
    // vertical delta of 0.5 must raise zoom above 0.5.
    e.zoomKnob.mouseWheelMove (widgettest::makeMouseEvent (e.zoomKnob, e.zoomKnob.getLocalBounds().getCentre().toFloat(), {}),
                               juce::MouseWheelDetails { 0.0f, 0.5f, false, false, false });
    EXPECT_GT (realValue ("zoom"), 0.5f);
    EXPECT_EQ (message(), e.scopeDisplay.getZoomCaption());

    // The zoom knob has no generic readout.
    EXPECT_FALSE (message().startsWith ("ZOOM  "));

    // With the pointer moved to another knob, a zoom change from the host must leave the cleared
    // message empty.
    editortest::movePointerTo (e, e.decayKnob.getBounds().getCentre());
    e.scopeDisplay.message.clear();
    setRealValue ("zoom", 0.2f);
    editortest::pumpFor (20);
    EXPECT_TRUE (message().isEmpty());
}
}
