// Typing a knob value, resetting a knob with ctrl or alt, and the readout while a knob turns.
#include "EditorTestSupport.h"
#include "PanelTypeface.h"
#include "WidgetTestSupport.h"

namespace
{
using editortest::EditorOnScreenTest;
using editortest::EditorTest;

struct BoxCase
{
    int editorWidth;
    const char* knob;
    juce::Rectangle<int> expected;
};

std::ostream& operator<< (std::ostream& out, const BoxCase& c)
{
    return out << c.knob << " at " << c.editorWidth;
}

KnobSlider& knobNamed (HalvexAudioProcessorEditor& e, const std::string& id)
{
    const std::map<std::string, KnobSlider*> knobs {
        { "decay", &e.decayKnob }, { "predelay", &e.predelayKnob }, { "size", &e.sizeKnob }, { "wet", &e.wetKnob },
        { "highcut", &e.highcutKnob }, { "lowcut", &e.lowcutKnob }, { "width", &e.widthKnob }, { "zoom", &e.zoomKnob }
    };
    return *knobs.at (id);
}

/** The value box as it is drawn. */
juce::Image drawValueBox (HalvexAudioProcessorEditor& e)
{
    return e.valueEditor.createComponentSnapshot (e.valueEditor.getLocalBounds(), true, 1.0f);
}

/** The height of the box's text as drawn: the rows holding glyph pixels, which are light (the
    text is selected on opening) against the box's grey-blue and the selection's darker blue. */
int drawnTextHeight (const juce::Image& box)
{
    int top = -1, bottom = -1;
    for (int y = 2; y < box.getHeight() - 2; ++y)
        for (int x = 2; x < box.getWidth() - 2; ++x)
            if (box.getPixelAt (x, y).getPerceivedBrightness() > 0.75f)
            {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

/** Pixels that differ between two images of the same size. */
int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

/** The ink height of a text in the panel typeface at a font height, as the typeface gives it. */
float glyphHeight (const juce::String& text, float fontHeight)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (getPanelFontWithHeight (fontHeight), text, 0.0f, 0.0f);
    juce::Path outlines;
    glyphs.createPath (outlines);
    return outlines.getBounds().getHeight();
}

// Under the cap, 6 design units below it; 20 pixels high at least, as wide as 150 units or, for
// narrow caps, 0.8 of the cap up to 290 units.
const BoxCase boxCases[] = {
    { 1100, "decay", { 671, 186, 58, 20 } },
    { 1100, "wet", { 564, 111, 31, 20 } },
    { 2752, "decay", { 1680, 466, 145, 25 } },
    { 2752, "predelay", { 1704, 1165, 145, 25 } },
    { 2752, "size", { 2228, 1164, 145, 25 } },
    { 2752, "wet", { 1410, 278, 78, 25 } },
};

class EditorValueBoxTest : public EditorTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P (EditorValueBoxTest, OpensUnderTheKnob)
{
    const auto& c = GetParam();
    auto& e = makeEditor();
    e.setSize (c.editorWidth, juce::roundToInt (c.editorWidth * 1536.0 / 2752.0));
    auto& knob = knobNamed (e, c.knob);
    knob.onDoubleClick();

    EXPECT_TRUE (e.valueEditor.isVisible());
    EXPECT_EQ (e.valueEditor.getBounds(), c.expected);
    EXPECT_EQ (e.valueEditor.getText(), parameter (c.knob).getCurrentValueAsText());

    // The text is drawn in the panel font at 0.66 of the box's height.
    const auto expectedHeight = glyphHeight (e.valueEditor.getText(), 0.66f * (float) c.expected.getHeight());
    EXPECT_NEAR ((float) drawnTextHeight (drawValueBox (e)), expectedHeight, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (ReferenceSizes, EditorValueBoxTest, ::testing::ValuesIn (boxCases));

// Opened, closed with the value unchanged, the editor resized, and opened again: the text that
// stayed in the box must take the new size as typed text would (JUCE's setFont reaches only text
// added later). Compared with the box opened for the first time at that size.
struct ReopenCase
{
    int openedAt, reopenedAt;
};

std::ostream& operator<< (std::ostream& out, const ReopenCase& c)
{
    return out << c.openedAt << " then " << c.reopenedAt;
}

class EditorValueBoxReopenTest : public EditorTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P (EditorValueBoxReopenTest, DrawsTheTextAtTheNewSize)
{
    const auto c = GetParam();
    const auto heightFor = [] (int width) { return juce::roundToInt (width * 1536.0 / 2752.0); };

    auto& fresh = makeEditor();
    fresh.setSize (c.reopenedAt, heightFor (c.reopenedAt));
    fresh.decayKnob.onDoubleClick();
    const auto expected = drawValueBox (fresh);
    editor.reset();

    auto& e = makeEditor();
    e.setSize (c.openedAt, heightFor (c.openedAt));
    e.decayKnob.onDoubleClick();
    e.valueEditor.onEscapeKey();
    e.setSize (c.reopenedAt, heightFor (c.reopenedAt));
    e.decayKnob.onDoubleClick();
    const auto reopened = drawValueBox (e);

    ASSERT_EQ (reopened.getBounds(), expected.getBounds());
    EXPECT_EQ (drawnTextHeight (reopened), drawnTextHeight (expected));
    EXPECT_NEAR ((float) drawnTextHeight (reopened),
                 glyphHeight (e.valueEditor.getText(), 0.66f * (float) e.valueEditor.getHeight()), 1.0f);
    EXPECT_EQ (countDifferentPixels (reopened, expected), 0);

    // For reviewers: the reopened box with the knob above it.
    const auto box = e.valueEditor.getBounds();
    const auto area = box.withTop (e.decayKnob.getY()).expanded (box.getHeight(), box.getHeight() / 2)
                         .getIntersection (e.getLocalBounds());
    EXPECT_TRUE (editortest::saveEditorPicture (e.createComponentSnapshot (area, true, 1.0f),
                                                "value-box-reopened-" + juce::String (c.reopenedAt)));
}

// Shown at the smallest, the initial and the largest editor size.
INSTANTIATE_TEST_SUITE_P (Resizes, EditorValueBoxReopenTest,
                          ::testing::Values (ReopenCase { 2752, 688 }, ReopenCase { 2752, 1100 }, ReopenCase { 1100, 2752 }));

class EditorValueEntryTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        editor->decayKnob.onDoubleClick();
        prompt = message();
    }

    juce::String prompt;
};

TEST_F (EditorValueEntryTest, PromptUsesTheParameterNameInCapitals)
{
    EXPECT_EQ (prompt, "DECAY  -  Enter = OK, Esc = cancel");
    EXPECT_EQ (editor->editingParameter, &parameter ("decay"));
    EXPECT_FALSE (editor->closingValueEditor);

    editor->wetKnob.onDoubleClick();
    EXPECT_EQ (message(), parameter ("wet").getName (30).toUpperCase() + "  -  Enter = OK, Esc = cancel");
}

TEST_F (EditorValueEntryTest, EnterPassesTheTextWithItsSpacesInOneGesture)
{
    auto& decay = parameter ("decay");
    widgettest::HostRecorder host (decay);
    editor->valueEditor.setText (" 5 ", false);
    editor->valueEditor.onReturnKey();

    EXPECT_FALSE (editor->valueEditor.isVisible());
    EXPECT_EQ (host.values, std::vector<float> { decay.getValueForText (" 5 ") });
    EXPECT_EQ (host.gestureBegins, 1);
    EXPECT_EQ (host.gestureEnds, 1);
    EXPECT_NEAR (realValue ("decay"), 5.0f, 1.0e-3f);
    EXPECT_EQ (message(), "DECAY  " + decay.getCurrentValueAsText());
    EXPECT_EQ (message(), "DECAY  5.00 s");

    // The focus loss that follows the close finds nothing to do.
    editor->valueEditor.onFocusLost();
    EXPECT_EQ (host.values.size(), 1u);
    EXPECT_TRUE (editor->closingValueEditor);
}

struct CancelCase
{
    const char* name;
    void (*close) (HalvexAudioProcessorEditor&);
};

std::ostream& operator<< (std::ostream& out, const CancelCase& c) { return out << c.name; }

const CancelCase cancelCases[] = {
    { "blank text and Enter", [] (HalvexAudioProcessorEditor& e) { e.valueEditor.setText ("   ", false); e.valueEditor.onReturnKey(); } },
    { "empty text and Enter", [] (HalvexAudioProcessorEditor& e) { e.valueEditor.setText ({}, false); e.valueEditor.onReturnKey(); } },
    { "Escape", [] (HalvexAudioProcessorEditor& e) { e.valueEditor.setText ("9", false); e.valueEditor.onEscapeKey(); } },
    { "focus lost", [] (HalvexAudioProcessorEditor& e) { e.valueEditor.setText ("9", false); e.valueEditor.onFocusLost(); } },
    { "click on another control", [] (HalvexAudioProcessorEditor& e)
      {
          e.valueEditor.setText ("9", false);
          e.mouseDown (widgettest::makeMouseEvent (e.sizeKnob, { 5.0f, 5.0f }, widgettest::leftButton));
      } },
    { "click on the panel", [] (HalvexAudioProcessorEditor& e)
      {
          e.valueEditor.setText ("9", false);
          e.mouseDown (widgettest::makeMouseEvent (e, { 5.0f, 5.0f }, widgettest::leftButton));
      } },
};

class EditorValueCancelTest : public EditorValueEntryTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P (EditorValueCancelTest, ClosesWithoutChangeOrMessage)
{
    auto& decay = parameter ("decay");
    widgettest::HostRecorder host (decay);
    GetParam().close (*editor);

    EXPECT_FALSE (editor->valueEditor.isVisible());
    EXPECT_EQ (editor->editingParameter, nullptr);
    EXPECT_TRUE (host.values.empty());
    EXPECT_EQ (host.gestureBegins, 0);
    EXPECT_EQ (message(), prompt);

    // A second close request in the same closing is ignored; the next opening works again.
    editor->valueEditor.setText ("9", false);
    editor->closeValueEditor (true);
    EXPECT_TRUE (host.values.empty());
    editor->decayKnob.onDoubleClick();
    EXPECT_TRUE (editor->valueEditor.isVisible());
    EXPECT_FALSE (editor->closingValueEditor);
}

INSTANTIATE_TEST_SUITE_P (Ways, EditorValueCancelTest, ::testing::ValuesIn (cancelCases));

TEST_F (EditorValueEntryTest, ClickInsideTheBoxKeepsItOpen)
{
    editor->mouseDown (widgettest::makeMouseEvent (editor->valueEditor, { 3.0f, 3.0f }, widgettest::leftButton));
    EXPECT_TRUE (editor->valueEditor.isVisible());

    // Clicks on the box's own parts (its viewport and text holder) count as inside too.
    ASSERT_GT (editor->valueEditor.getNumChildComponents(), 0);
    auto* part = editor->valueEditor.getChildComponent (0);
    editor->mouseDown (widgettest::makeMouseEvent (*part, { 1.0f, 1.0f }, widgettest::leftButton));
    EXPECT_TRUE (editor->valueEditor.isVisible());
    EXPECT_EQ (editor->editingParameter, &parameter ("decay"));
}

TEST_F (EditorValueEntryTest, KeepsItsBoundsAndFontWhenTheEditorIsResized)
{
    const auto bounds = editor->valueEditor.getBounds();
    const auto drawn = drawValueBox (*editor);
    editor->setSize (2752, 1536);
    EXPECT_EQ (editor->valueEditor.getBounds(), bounds);

    const auto drawnAfter = drawValueBox (*editor);
    ASSERT_EQ (drawnAfter.getBounds(), drawn.getBounds());
    EXPECT_EQ (countDifferentPixels (drawnAfter, drawn), 0);
}

TEST_F (EditorValueEntryTest, DestroyedWhileOpen)
{
    editor->valueEditor.setText ("7", false);
    editor.reset();
    editortest::pumpFor (20);
    EXPECT_NEAR (realValue ("decay"), 2.7f, 1.0e-3f);
}

TEST_F (EditorValueEntryTest, PictureWithTheBoxOpen)
{
    editor->valueEditor.setText ("12.5", false);
    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto box = editor->valueEditor.getBounds();

    // The box's colour shows in the middle of its left part, where the text is not.
    EXPECT_EQ (picture.getPixelAt (box.getX() + 3, box.getCentreY()), juce::Colour (0xff778d9b));
    EXPECT_TRUE (editortest::saveEditorPicture (picture, "value-box-1100"));
}

// Whatever is typed, the parameter's own conversion decides, and the value stays finite and in range.
class EditorBadInputTest : public EditorTest, public ::testing::WithParamInterface<const char*> {};

TEST_P (EditorBadInputTest, ValueStaysFiniteAndInRange)
{
    auto& e = makeEditor();
    for (const auto* id : { "decay", "predelay", "size", "wet", "highcut", "lowcut", "width", "zoom" })
    {
        knobNamed (e, id).onDoubleClick();
        e.valueEditor.setText (GetParam(), false);
        e.valueEditor.onReturnKey();

        auto& p = parameter (id);
        const auto range = p.getNormalisableRange();
        const auto v = realValue (id);
        EXPECT_TRUE (std::isfinite (v)) << id;
        EXPECT_GE (v, range.start) << id;
        EXPECT_LE (v, range.end) << id;
        EXPECT_EQ (message(), p.getName (30).toUpperCase() + "  " + p.getCurrentValueAsText()) << id;
    }
}

INSTANTIATE_TEST_SUITE_P (Texts, EditorBadInputTest,
                          ::testing::Values ("abc", "1e39", "-1e39", "99999999999999999999", "nan", "NaN", "inf", "-inf", "-5", "0x1F"));

struct ResetCase
{
    const char* name;
    juce::ModifierKeys mods;
};

std::ostream& operator<< (std::ostream& out, const ResetCase& c) { return out << c.name; }

class EditorResetTest : public EditorTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P (EditorResetTest, ModifierClickResetsInOneGesture)
{
    auto& e = makeEditor();
    setRealValue ("highcut", 3000.0f);
    auto& highcut = parameter ("highcut");
    widgettest::HostRecorder host (highcut);

    const auto centre = e.highcutKnob.getLocalBounds().getCentre().toFloat();
    e.highcutKnob.mouseDown (widgettest::makeMouseEvent (e.highcutKnob, centre, GetParam().mods));

    EXPECT_FLOAT_EQ (highcut.getValue(), highcut.getDefaultValue());
    EXPECT_EQ (host.gestureBegins, 1);
    EXPECT_EQ (host.gestureEnds, 1);
    EXPECT_EQ (host.values.size(), 1u);
    EXPECT_EQ (message(), "HIGH-CUT  " + highcut.getCurrentValueAsText() + "  (default)");
    EXPECT_EQ (message(), "HIGH-CUT  12.0 kHz  (default)");
}

INSTANTIATE_TEST_SUITE_P (Modifiers, EditorResetTest, ::testing::Values (
    ResetCase { "ctrl", juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) },
    ResetCase { "alt", juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier) }));

TEST_F (EditorTest, HostAutomationShowsNoReadoutWithThePointerElsewhere)
{
    makeEditor();
    setRealValue ("decay", 6.0f);
    EXPECT_TRUE (message().isEmpty());
}


TEST_F (EditorOnScreenTest, HostAutomationShowsTheReadoutWithThePointerOnTheKnob)
{
    auto& e = *editor;
    editortest::movePointerTo (e, e.decayKnob.getBounds().getCentre());
    ASSERT_TRUE (e.decayKnob.isMouseOver());

    setRealValue ("decay", 6.0f);
    EXPECT_EQ (message(), "DECAY  6.00 s");

    // The label is the knob's, not the parameter's name.
    editortest::movePointerTo (e, e.wetKnob.getBounds().getCentre());
    setRealValue ("wet", 55.0f);
    EXPECT_EQ (message(), "WET  55 %");

    editortest::movePointerTo (e, { 5, 5 });
    e.scopeDisplay.message.clear();
    setRealValue ("wet", 20.0f);
    EXPECT_TRUE (message().isEmpty());
}

TEST_F (EditorOnScreenTest, DoubleClickOpensAndAClickElsewhereClosesThroughTheWindow)
{
    auto& e = *editor;
    e.decayKnob.onDoubleClick();
    editortest::pumpFor (50);
    ASSERT_TRUE (e.valueEditor.isVisible());

    // A real press on the panel reaches the editor as the global mouse listener.
    auto* peer = e.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = juce::Point<float> (20.0f, 20.0f);
    const auto now = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 10);
    editortest::pumpFor (50);
    EXPECT_FALSE (e.valueEditor.isVisible());
    EXPECT_NEAR (realValue ("decay"), 2.7f, 1.0e-3f);
}
}
