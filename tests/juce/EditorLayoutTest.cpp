// The editor's panel: where every control lands at the three reference sizes, the size limits,
// the help table, the state it shows when it opens, and the background copy kept per size.
#include "EditorTestSupport.h"
#include "PanelLayout.h"
#include "WidgetTestSupport.h"

namespace
{
using editortest::EditorTest;

using ComponentOf = juce::Component& (*) (HalvexAudioProcessorEditor&);

// A reference size, a child's name and accessor, and the whole-pixel bounds the child must get at
// that size.
struct BoundsCase
{
    int width, height;
    const char* name;
    ComponentOf component;
    juce::Rectangle<int> expected;
};

std::ostream& operator<< (std::ostream& out, const BoundsCase& c)
{
    return out << c.name << " at " << c.width << " x " << c.height;
}

// Expands to two fields: the member's name as a string and a lambda returning that member, keeping
// both from one spelling.
#define HALVEX_CHILD(member) #member, [] (HalvexAudioProcessorEditor& e) -> juce::Component& { return e.member; }

const BoundsCase boundsCases[] = {
    { 1100, 614, HALVEX_CHILD (decayKnob),    { 645, 84, 110, 110 } },
    { 1100, 614, HALVEX_CHILD (wetKnob),      { 556, 67, 47, 47 } },
    { 1100, 614, HALVEX_CHILD (powerKey),     { 564, 325, 30, 26 } },
    { 1100, 614, HALVEX_CHILD (abKey),        { 800, 530, 28, 26 } },
    { 1100, 614, HALVEX_CHILD (powerLed),     { 540, 235, 77, 77 } },
    { 1100, 614, HALVEX_CHILD (decayScale),   { 619, 58, 163, 163 } },
    { 1100, 614, HALVEX_CHILD (scopeDisplay), { 101, 146, 366, 296 } },
    // y of 812.5 goes to the even 812.
    { 2752, 1536, HALVEX_CHILD (powerKey),    { 1411, 812, 75, 65 } },
    { 2752, 1536, HALVEX_CHILD (abKey),       { 2002, 1326, 70, 65 } },
    { 2752, 1536, HALVEX_CHILD (decayKnob),   { 1614, 210, 276, 276 } },
    { 688, 384, HALVEX_CHILD (decayKnob),     { 404, 52, 69, 69 } },
};

class EditorBoundsTest : public EditorTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P (EditorBoundsTest, ChildLandsOnItsPlace)
{
    const auto& c = GetParam();
    auto& e = makeEditor();
    e.setSize (c.width, c.height);
    EXPECT_EQ (c.component (e).getBounds(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (ReferenceSizes, EditorBoundsTest, ::testing::ValuesIn (boundsCases));

TEST_F (EditorTest, KeysAtTheSmallestSize)
{
    auto& e = makeEditor();
    e.setSize (688, 384);
    // The four small keys share one size of 19 by 16 at the smallest panel; the A/B key is not
    // part of this check.
    for (auto* key : { &e.powerKey, &e.resetKey, &e.presetPrevKey, &e.presetNextKey })
    {
        EXPECT_EQ (key->getWidth(), 19);
        EXPECT_EQ (key->getHeight(), 16);
    }
}

TEST_F (EditorTest, OpensAtItsInitialSizeWithinLimitsAndRatio)
{
    auto& e = makeEditor();
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 614);
    EXPECT_TRUE (e.isResizable());

    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 688);
    EXPECT_EQ (constrainer->getMinimumHeight(), 384);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2752);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1536);
    // The ratio of the largest size, so the minimum of 688 by 384 keeps the same shape.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 2752.0 / 1536.0);

    // What a user drag or a host asking through the constrainer gets.
    e.setBoundsConstrained ({ 0, 0, 5000, 5000 });
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 2752, 1536));
    e.setBoundsConstrained ({ 0, 0, 10, 10 });
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 688, 384));
}

TEST_F (EditorTest, HostSizesOutsideTheLimitsNeitherCrashNorLeaveNonsense)
{
    auto& e = makeEditor();

    // setSize skips the constrainer, so the editor is asked directly for empty, zero-height and
    // oversized panels.
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 0), juce::Point<int> (3600, 2010) })
    {
        e.setSize (size.x, size.y);
        juce::Image image (juce::Image::ARGB, 8, 8, true);
        juce::Graphics g (image);
        // Painted into a tiny image only to drive the background copy to be built at the new size.
        e.paintEntireComponent (g, false);
        if (e.getScaledBackground().isValid())
        {
            // When a copy exists it matches the size asked for, each side raised to at least 1, so
            // 0 by 0 gives 1 by 1.
            EXPECT_EQ (e.getScaledBackground().getWidth(), juce::jmax (1, size.x));
            EXPECT_EQ (e.getScaledBackground().getHeight(), juce::jmax (1, size.y));
        }

        for (auto* child : e.getChildren())
            EXPECT_GE (child->getWidth(), 0);
    }
}

TEST_F (EditorTest, HelpTableHoldsSeventeenEntriesKnobsFirst)
{
    auto& e = makeEditor();
    // Eight knobs, four levers and five keys, one entry each.
    ASSERT_EQ (e.helpEntries.size(), 17u);

    EXPECT_EQ (e.helpEntries.front().component, &e.decayKnob);
    EXPECT_EQ (e.helpEntries.front().text,
               "DECAY: length of the reverb tail (RT60), 0.1 - 30 s.  Double-click: type value. Alt-click: reset.");
    EXPECT_EQ (e.helpEntries.back().component, &e.presetNextKey);
    EXPECT_EQ (e.helpEntries.back().text, "PRESET >: next preset. Right-click: save / open the presets folder.");

    const std::vector<juce::Component*> order {
        &e.decayKnob, &e.predelayKnob, &e.sizeKnob, &e.wetKnob, &e.highcutKnob, &e.lowcutKnob, &e.widthKnob,
        &e.zoomKnob, &e.modeSwitch, &e.scaleSwitch, &e.viewSwitch, &e.settingsSwitch, &e.powerKey, &e.resetKey,
        &e.abKey, &e.presetPrevKey, &e.presetNextKey
    };
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ (e.helpEntries[i].component, order[i]) << "entry " << i;

    // Entry 3 is the wet knob, whose help is headed INTENSITY rather than by its member name.
    EXPECT_EQ (e.helpEntries[3].text.upToFirstOccurrenceOf (":", false, false), "INTENSITY");
}

TEST_F (EditorTest, ChildrenStackBackToFrontAndOverlaysLetClicksThrough)
{
    auto& e = makeEditor();
    const std::vector<juce::Component*> expected {
        &e.decayScale, &e.predelayScale, &e.sizeScale,
        &e.decayKnob, &e.predelayKnob, &e.sizeKnob, &e.wetKnob, &e.highcutKnob, &e.lowcutKnob, &e.widthKnob, &e.zoomKnob,
        &e.screenTint, &e.scopeDisplay, &e.modeSwitch, &e.scaleSwitch, &e.viewSwitch, &e.settingsSwitch,
        &e.powerKey, &e.resetKey, &e.presetPrevKey, &e.presetNextKey, &e.abKey, &e.powerLed, &e.abIndicator,
        &e.valueEditor
    };
    // Children are checked by index, so this order is the paint order from back to front; the
    // value editor comes last before the resizer, on top of all controls.
    ASSERT_EQ (e.getNumChildComponents(), (int) expected.size() + 1); // and the corner resizer, last
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (e.getChildComponent ((int) i), expected[i]) << "child " << i;

    EXPECT_FALSE (e.valueEditor.isVisible());
    for (juce::Component* overlay : { (juce::Component*) &e.decayScale, (juce::Component*) &e.screenTint,
                                      (juce::Component*) &e.powerLed, (juce::Component*) &e.abIndicator })
    {
        bool self = true, children = true;
        // Only `self` is checked: each overlay must let clicks reach the controls under it.
        overlay->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
    }
}

TEST_F (EditorTest, KnobsTakeTheirParametersAndTravel)
{
    // Set before the editor is made, so the knob must pick up the parameter's value on creation.
    setRealValue ("decay", 7.5f);
    auto& e = makeEditor();

    EXPECT_NEAR (e.decayKnob.getValue(), 7.5, 1.0e-3);
    EXPECT_NEAR (e.decayKnob.getMinimum(), 0.1, 1.0e-6);
    EXPECT_NEAR (e.decayKnob.getMaximum(), 30.0, 1.0e-6);
    EXPECT_EQ (&e.decayKnob.getLookAndFeel(), &e.knobLookAndFeel);

    // A full turn more than the printed angles (the slider wants them non-negative): same travel.
    const auto decay = e.decayKnob.getRotaryParameters();
    // The factor is degrees to radians; after removing the added full turn, decay runs from -150
    // to 158 degrees.
    EXPECT_NEAR (decay.startAngleRadians - juce::MathConstants<float>::twoPi, -150.0f * 0.017453292f, 1.0e-5f);
    EXPECT_NEAR (decay.endAngleRadians - juce::MathConstants<float>::twoPi, 158.0f * 0.017453292f, 1.0e-5f);
    EXPECT_TRUE (decay.stopAtEnd);
    const auto predelay = e.predelayKnob.getRotaryParameters();
    // Only predelay's span is checked: 340 degrees from start to end.
    EXPECT_NEAR (predelay.endAngleRadians - predelay.startAngleRadians, 340.0f * 0.017453292f, 1.0e-5f);
    EXPECT_TRUE (e.zoomKnob.isScrollWheelEnabled());

    // Moving a knob sets its parameter.
    e.sizeKnob.setValue (1.5, juce::sendNotificationSync);
    EXPECT_NEAR (realValue ("size"), 1.5f, 1.0e-3f);
}

struct OpeningCase
{
    bool power;
    bool slotB;
};

// Prints a case as "power on, slot A" to name failing parameterised runs.
std::ostream& operator<< (std::ostream& out, const OpeningCase& c)
{
    return out << "power " << (c.power ? "on" : "off") << ", slot " << (c.slotB ? "B" : "A");
}

class EditorOpeningTest : public EditorTest, public ::testing::WithParamInterface<OpeningCase> {};

// Lamp, key, tint and tag show the processor's state before the first paint.
TEST_P (EditorOpeningTest, ShowsPowerAndSlot)
{
    const auto& c = GetParam();
    // Slot B is made active and power set before the editor exists, so the editor must read both
    // from the processor.
    if (c.slotB)
        processor->toggleAB();
    setRealValue ("power", c.power ? 1.0f : 0.0f);
    auto& e = makeEditor();

    EXPECT_EQ (e.powerOn, c.power);
    EXPECT_EQ (e.powerLed.on, c.power);
    EXPECT_EQ (e.powerKey.lit, c.power);
    EXPECT_EQ (e.screenTint.getLevel(), c.power ? 1.0f : 0.0f);
    EXPECT_EQ (e.abIndicator.activeSlot, c.slotB ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (States, EditorOpeningTest,
                          ::testing::Values (OpeningCase { false, true }, OpeningCase { true, false }));

TEST_F (EditorTest, BackgroundIsResampledPerPhysicalSizeNotPerPaint)
{
    auto& e = makeEditor();
    // A snapshot at a scale paints the editor at that many physical pixels per logical pixel.
    const auto paintAtScale = [&e] (float scale) { return e.createComponentSnapshot (e.getLocalBounds(), true, scale); };

    const auto first = paintAtScale (1.5f);
    // 1100 by 614 at 1.5 gives 1650 by 921 physical pixels.
    EXPECT_EQ (e.getScaledBackground().getWidth(), 1650);
    EXPECT_EQ (e.getScaledBackground().getHeight(), 921);
    const auto* copy = e.getScaledBackground().getPixelData();

    paintAtScale (1.5f);
    // Same pixel buffer after a second paint at the same size, so the copy was reused, not
    // rebuilt.
    EXPECT_EQ (e.getScaledBackground().getPixelData(), copy) << "repainting at the same size rebuilt the copy";

    e.setSize (1200, 670);
    paintAtScale (1.5f);
    // 1200 by 670 at 1.5 gives 1800 by 1005, and a new buffer.
    EXPECT_EQ (e.getScaledBackground().getWidth(), 1800);
    EXPECT_EQ (e.getScaledBackground().getHeight(), 1005);
    EXPECT_NE (e.getScaledBackground().getPixelData(), copy);

    // One copy pixel per physical pixel: where no control lies, the picture is the copy.
    const auto picture = paintAtScale (1.0f);
    EXPECT_EQ (e.getScaledBackground().getWidth(), 1200);
    // Both points are taken as lying outside every control, so the snapshot shows the copy pixel
    // for pixel.
    EXPECT_EQ (picture.getPixelAt (20, 20), e.getScaledBackground().getPixelAt (20, 20));
    EXPECT_EQ (picture.getPixelAt (1100, 600), e.getScaledBackground().getPixelAt (1100, 600));
    EXPECT_TRUE (first.isValid());
}

TEST_F (EditorTest, BufferedScreenTintPaintsTheSamePixels)
{
    auto& e = makeEditor();
    for (const auto width : { 1100, 2752 })
    {
        // Height keeps the panel's 2752:1536 ratio, rounded.
        e.setSize (width, juce::roundToInt (width * 1536.0 / 2752.0));
        juce::Image previous;
        for (const auto level : { 1.0f, 0.3f })
        {
            e.screenTint.setLevel (level);
            const auto area = e.screenTint.getBounds();
            ASSERT_NE (e.screenTint.getCachedComponentImage(), nullptr);
            const auto buffered = e.createComponentSnapshot (area, true, 1.0f);
            // Buffering is switched off only for the direct snapshot and back on at once, so each
            // level compares buffered against unbuffered pixels.
            e.screenTint.setBufferedToImage (false);
            const auto direct = e.createComponentSnapshot (area, true, 1.0f);
            e.screenTint.setBufferedToImage (true);

            // The lambda ignores the colour passed in and keeps its own x and y, so it relies on
            // being called once per pixel, row by row and left to right.
            const auto differing = widgettest::countPixelsWhere (direct, [&, x = 0, y = 0] (juce::Colour) mutable
            {
                const auto same = direct.getPixelAt (x, y) == buffered.getPixelAt (x, y);
                if (++x == direct.getWidth()) { x = 0; ++y; }
                return ! same;
            });
            EXPECT_EQ (differing, 0) << width << " at level " << level;

            // Between level 1 and 0.3 the centre pixel must change, showing the buffered image is
            // refreshed when the level changes.
            if (previous.isValid())
                EXPECT_NE (previous.getPixelAt (area.getWidth() / 2, area.getHeight() / 2),
                           buffered.getPixelAt (area.getWidth() / 2, area.getHeight() / 2));
            previous = buffered;
        }
    }
}

TEST_F (EditorTest, DestroyedInReverseWithoutDanglingLookAndFeel)
{
    auto& e = makeEditor();
    e.decayKnob.setValue (3.0, juce::sendNotificationSync);
    // Destroys only the editor; the fixture's processor stays alive.
    editor.reset();

    // The processor outlives it; a second editor shows the same settings.
    auto& again = makeEditor();
    EXPECT_NEAR (again.decayKnob.getValue(), 3.0, 1.0e-3);
}

TEST_F (EditorTest, MadeBeforeTheProcessorIsPrepared)
{
    auto& e = makeEditor();
    // Display ticks and a full paint with no prepare call, at the initial width of 1100.
    for (int i = 0; i < 5; ++i)
        e.scopeDisplay.timerCallback();
    const auto picture = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (picture.getWidth(), 1100);
}

TEST_F (EditorTest, CreateEditorMakesThePanel)
{
    // The unique_ptr takes ownership of the returned editor and deletes it at the end of the test.
    std::unique_ptr<juce::AudioProcessorEditor> made (processor->createEditor());
    EXPECT_NE (dynamic_cast<HalvexAudioProcessorEditor*> (made.get()), nullptr);
}

//==============================================================================
// Pictures for a reviewer: the whole panel with live traces at the three reference sizes.
// The display's phosphor layer is made afresh at each size, so the signal plays after resizing.
juce::Image paintWithLiveSignal (HalvexAudioProcessor& processor, HalvexAudioProcessorEditor& e, int width)
{
    // Height from the 2752:1536 ratio: 688 gives 384 exactly, 1100 gives 613.95, rounded to 614.
    e.setSize (width, juce::roundToInt ((double) width * 1536.0 / 2752.0));
    for (int i = 0; i < 60; ++i)
    {
        // Sixty rounds, each playing 0.033 of signal into the processor followed by one display
        // tick.
        editortest::playBursts (processor, 0.033);
        e.scopeDisplay.timerCallback();
    }
    return e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
}

TEST_F (EditorTest, PicturesAtTheThreeReferenceSizes)
{
    auto& e = makeEditor();
    for (const auto width : { 688, 1100, 2752 })
    {
        const auto picture = paintWithLiveSignal (*processor, e, width);
        EXPECT_EQ (picture.getWidth(), width);
        EXPECT_TRUE (editortest::saveEditorPicture (picture, "editor-" + juce::String (width)));
    }
}

TEST_F (EditorTest, PicturesOfTheOtherViews)
{
    auto& e = makeEditor();
    for (const auto view : { 1, 2 })
    {
        // View 1 is pictured as the wave view and 2 as X-Y.
        setRealValue ("view", (float) view);
        const auto picture = paintWithLiveSignal (*processor, e, 1100);
        EXPECT_TRUE (editortest::saveEditorPicture (picture, "editor-1100-" + juce::String (view == 1 ? "wave" : "xy")));
    }
}

//==============================================================================
// Every control over its printed place: the real editor at the photograph's own size, drawn half
// transparent over the bare photograph, with each control's outline.
TEST_F (EditorTest, AlignmentPictureOverThePhotograph)
{
    auto& e = makeEditor();
    e.setSize (2752, 1536);

    // The editor's own background photograph, unless the environment variable names another image
    // file.
    auto photograph = e.background;
    const auto other = juce::SystemStats::getEnvironmentVariable ("HALVEX_ALIGNMENT_BACKGROUND", {});
    if (other.isNotEmpty())
        photograph = juce::ImageFileFormat::loadFrom (juce::File (other));
    ASSERT_TRUE (photograph.isValid());

    const auto panel = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    juce::Image picture (juce::Image::ARGB, 2752, 1536, true);
    juce::Graphics g (picture);
    g.drawImage (photograph, picture.getBounds().toFloat());
    g.setOpacity (0.55f);
    // The panel is drawn at 55% opacity over the photograph so printed markings show through the
    // controls.
    g.drawImageAt (panel, 0, 0);
    g.setOpacity (1.0f);

    // Scale from design coordinates to the current width; at 2752 it converts layout values to
    // pixels.
    const auto s = (float) e.getWidth() / HalvexAudioProcessorEditor::designWidth;
    const auto outline = [&g] (juce::Colour colour, juce::Rectangle<float> r, bool round)
    {
        g.setColour (colour);
        if (round)
            g.drawEllipse (r, 2.0f);
        else
            g.drawRect (r, 2.0f);
    };

    // Knob caps (red) in their components (cyan).
    for (auto* child : { &e.decayKnob, &e.predelayKnob, &e.sizeKnob, &e.wetKnob, &e.highcutKnob, &e.lowcutKnob,
                         &e.widthKnob, &e.zoomKnob })
    {
        const auto b = child->getBounds().toFloat();
        outline (juce::Colours::cyan, b, false);
        // The cap is taken as the bounds shrunk by a factor of 1.2 about their centre.
        outline (juce::Colours::red, b.withSizeKeepingCentre (b.getWidth() / 1.2f, b.getHeight() / 1.2f), true);
    }

    // Dial scales: the tick band's outer radius and the label radius (orange).
    const std::array<DialScale*, 3> scales { &e.decayScale, &e.predelayScale, &e.sizeScale };
    for (size_t i = 0; i < scales.size(); ++i)
    {
        const auto centre = scales[i]->getBounds().toFloat().getCentre();
        const auto& place = PanelLayout::dialScales[i];
        for (const auto radius : { place.outerRadius, place.labelRadius })
            outline (juce::Colours::orange, juce::Rectangle<float> (2.0f * radius * s, 2.0f * radius * s).withCentre (centre), true);
    }

    // Levers (green) with the cap at every stop (yellow).
    const std::array<SwitchSlider*, 4> levers { &e.modeSwitch, &e.scaleSwitch, &e.viewSwitch, &e.settingsSwitch };
    for (size_t i = 0; i < levers.size(); ++i)
    {
        outline (juce::Colours::lime, levers[i]->getBounds().toFloat(), false);
        const auto& place = PanelLayout::switches[i];
        for (const auto stop : place.stops)
        {
            // A highlight with zero height is not drawn; otherwise it is centred vertically on
            // each stop.
            if (place.highlight.height > 0.0f)
                outline (juce::Colours::magenta,
                         { place.highlight.x0 * s, (stop - place.highlight.height * 0.5f) * s,
                           (place.highlight.x1 - place.highlight.x0) * s, place.highlight.height * s }, false);
            outline (juce::Colours::yellow,
                     juce::Rectangle<float> (SwitchSlider::capWidth * s, SwitchSlider::capHeight * s)
                         .withCentre ({ place.knobX * s, stop * s }), false);
        }
    }

    for (auto* key : { &e.powerKey, &e.resetKey, &e.presetPrevKey, &e.presetNextKey, &e.abKey })
        outline (juce::Colour (0xff3399ff), key->getBounds().toFloat(), false);

    outline (juce::Colours::white, e.screenTint.getBounds().toFloat(), false);
    outline (juce::Colours::white, e.scopeDisplay.getBounds().toFloat(), false);
    outline (juce::Colours::white, e.abIndicator.getBounds().toFloat(), false);
    // Tag bounds are local to the indicator, so they are shifted by its position into editor
    // coordinates.
    outline (juce::Colours::white, e.abIndicator.getTagBounds (0).translated ((float) e.abIndicator.getX(), (float) e.abIndicator.getY()), false);
    outline (juce::Colours::white, e.abIndicator.getTagBounds (1).translated ((float) e.abIndicator.getX(), (float) e.abIndicator.getY()), false);
    outline (juce::Colours::red, e.powerLed.getBounds().toFloat(), true);

    EXPECT_TRUE (editortest::saveEditorPicture (picture, "alignment"));
}
}
