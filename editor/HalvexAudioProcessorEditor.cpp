/*
 * Builds the panel from PanelLayout tables: dial scales, switches and keys are made in the member
 * initialisers, and knobs are bound to parameters through slider attachments. Each control
 * registers a help text. Positions are stored in design units and scaled by width / designWidth in
 * resized. The window keeps a fixed aspect ratio, and the background photograph is resampled once
 * per physical size. A timer and a global mouse listener run for the editor's lifetime and are
 * removed in the destructor.
 */
#include "HalvexAudioProcessorEditor.h"

#include "PanelLayout.h"

#include <BinaryData.h>

namespace
{

// Every id the editor binds belongs to the processor's parameter set.
juce::RangedAudioParameter& getParameterOf (HalvexAudioProcessor& processor, const char* parameterId)
{
    // The assertion stops debug builds on an id the parameter tree does not know.
    auto* parameter = processor.apvts.getParameter (parameterId);
    jassert (parameter != nullptr);
    return *parameter;
}

// The place names its knob by index into PanelLayout::knobs. The scale shares that knob's
// parameter and geometry, so the ticks follow the knob's travel. Returning the non-copyable
// DialScale by value works because the prvalue initialises the member directly.
DialScale makeDialScale (HalvexAudioProcessor& processor, const PanelLayout::DialScalePlace& place)
{
    const auto& knob = PanelLayout::knobs[(size_t) place.knobIndex];
    return DialScale (getParameterOf (processor, knob.parameterId), knob.geometry, place.outerRadius,
                      place.labelRadius, place.fontSize, place.majorTicks, place.minorTicks);
}

SwitchSlider makeSwitch (HalvexAudioProcessor& processor, const PanelLayout::SwitchPlace& place)
{
    return SwitchSlider (getParameterOf (processor, place.parameterId), place.knobX, place.stops,
                         place.designBounds, place.highlight);
}

// Only style and icon are used here. The key's position is read in resized, and its help text in
// the constructor.
PanelButton makeKey (int index)
{
    const auto& place = PanelLayout::keys[(size_t) index];
    return PanelButton (place.style, place.icon);
}

// Design degrees to the slider's radians. A full turn is added because juce::Slider wants
// non-negative angles; the knob is drawn and travels exactly as with the negative start.
constexpr float radiansPerDegree = 0.017453292f;

} // namespace

// Dial scales are added before the knobs, and later children paint above earlier ones, so each
// knob lies over its scale ring.
HalvexAudioProcessorEditor::HalvexAudioProcessorEditor (HalvexAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      audioProcessor (processorToEdit),
      decayScale (makeDialScale (processorToEdit, PanelLayout::dialScales[0])),
      predelayScale (makeDialScale (processorToEdit, PanelLayout::dialScales[1])),
      sizeScale (makeDialScale (processorToEdit, PanelLayout::dialScales[2])),
      modeSwitch (makeSwitch (processorToEdit, PanelLayout::switches[0])),
      scaleSwitch (makeSwitch (processorToEdit, PanelLayout::switches[1])),
      viewSwitch (makeSwitch (processorToEdit, PanelLayout::switches[2])),
      settingsSwitch (makeSwitch (processorToEdit, PanelLayout::switches[3])),
      powerKey (makeKey (PanelLayout::powerKeyIndex)),
      resetKey (makeKey (PanelLayout::resetKeyIndex)),
      presetPrevKey (makeKey (PanelLayout::presetPrevKeyIndex)),
      presetNextKey (makeKey (PanelLayout::presetNextKeyIndex)),
      abKey (makeKey (PanelLayout::abKeyIndex)),
      scopeDisplay (processorToEdit),
      powerAttachment (getParameterOf (processorToEdit, "power"), [this] (float value) { handlePowerChanged (value); }, nullptr)
{
    using namespace PanelLayout;

    background = juce::ImageCache::getFromMemory (BinaryData::background_jpg, BinaryData::background_jpgSize);

    addAndMakeVisible (decayScale);
    addAndMakeVisible (predelayScale);
    addAndMakeVisible (sizeScale);

    // The attachments array, getKnobs and PanelLayout::knobs are paired by index, so all three
    // must list the knobs in the same order. The loop runs knobs.size() times and indexes the
    // eight-element arrays.
    const std::array<std::unique_ptr<SliderAttachment>*, 8> attachments {
        &decayAttachment, &predelayAttachment, &sizeAttachment, &wetAttachment,
        &highcutAttachment, &lowcutAttachment, &widthAttachment, &zoomAttachment
    };
    const auto knobList = getKnobs();
    // The zoom knob's onValueChange is assigned after this loop and replaces the readout handler
    // that setupKnob installs.
    for (size_t i = 0; i < knobs.size(); ++i)
        setupKnob (*knobList[i], knobs[i].geometry, knobs[i].parameterId, knobs[i].label,
                   juce::String (knobs[i].helpText) + knobHelpSuffix, *attachments[i]);

    // The zoom knob reports what its value means on the screen instead of a plain readout.
    zoomKnob.onValueChange = [this] { handleZoomChange(); };

    // The scope display is added after the tint, so it paints over it.
    addAndMakeVisible (screenTint);
    // The vignette's radial gradient is the dearest layer of a screen repaint and changes only
    // while the power fades: kept as an image, it draws the same pixels for a plain blit.
    screenTint.setBufferedToImage (true);
    addAndMakeVisible (scopeDisplay);
    scopeDisplay.onPowerLevel = [this] (float level) { handlePowerLevel (level); };

    // The glass starts at the brightness of the power state, before the display eases it.
    screenTint.setLevel (audioProcessor.apvts.getRawParameterValue ("power")->load() > 0.5f ? 1.0f : 0.0f);

    addAndMakeVisible (modeSwitch);
    addAndMakeVisible (scaleSwitch);
    addAndMakeVisible (viewSwitch);
    addAndMakeVisible (settingsSwitch);

    addAndMakeVisible (powerKey);
    addAndMakeVisible (resetKey);
    addAndMakeVisible (presetPrevKey);
    addAndMakeVisible (presetNextKey);
    addAndMakeVisible (abKey);
    addAndMakeVisible (powerLed);
    addAndMakeVisible (abIndicator);

    // Knob help entries were added in setupKnob. These add the switches and keys.
    addHelpText (&modeSwitch, switches[0].helpText);
    addHelpText (&scaleSwitch, switches[1].helpText);
    addHelpText (&viewSwitch, switches[2].helpText);
    addHelpText (&settingsSwitch, switches[3].helpText);
    addHelpText (&powerKey, keys[powerKeyIndex].helpText);
    addHelpText (&resetKey, keys[resetKeyIndex].helpText);
    addHelpText (&abKey, keys[abKeyIndex].helpText);
    addHelpText (&presetPrevKey, keys[presetPrevKeyIndex].helpText);
    addHelpText (&presetNextKey, keys[presetNextKeyIndex].helpText);

    modeSwitch.onChange = [this] (int stop) { handleModeChange (stop); };
    scaleSwitch.onChange = [this] (int stop) { handleScaleChange (stop); };
    viewSwitch.onChange = [this] (int stop) { handleViewChange (stop); };
    settingsSwitch.onChange = [this] (int stop) { handleSettingsChange (stop); };

    // This runs once every component exists. The callback receives the current power value, so the
    // initial state reaches handlePowerChanged.
    powerAttachment.sendInitialUpdate();

    // Brings the A/B tag in line with the processor's active slot, repainting only when it
    // differs.
    if (const auto slot = audioProcessor.abActive.load(); abIndicator.activeSlot != slot)
    {
        abIndicator.activeSlot = slot;
        abIndicator.repaint();
    }

    powerKey.onClick = [this] { handlePowerClick(); };
    resetKey.onClick = [this] { handleResetClick(); };
    abKey.onClick = [this] { handleAbClick(); };
    presetPrevKey.onClick = [this] { handlePresetPrevClick(); };
    presetNextKey.onClick = [this] { handlePresetNextClick(); };
    presetNextKey.onRightClick = [this] { showPresetMenu(); };
    // Both preset keys open the same menu. The handler is copied after it has been set.
    presetPrevKey.onRightClick = presetNextKey.onRightClick;

    // The value editor stays hidden until showValueEditor. Return commits the value; Escape and
    // loss of focus both close it without committing.
    valueEditor.setMultiLine (false);
    valueEditor.setJustification (juce::Justification::centred);
    valueEditor.setSelectAllWhenFocused (true);
    valueEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff778d9b));
    valueEditor.setColour (juce::TextEditor::textColourId, juce::Colour (0xff14181b));
    valueEditor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff3d5666));
    valueEditor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffeef6fa));
    valueEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff1d2a31));
    valueEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff1d2a31));
    valueEditor.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xff14181b));
    valueEditor.onReturnKey = [this] { closeValueEditor (true); };
    valueEditor.onEscapeKey = [this] { closeValueEditor (false); };
    valueEditor.onFocusLost = [this] { closeValueEditor (false); };
    addChildComponent (valueEditor);

    // The editor receives mouse events from every component on the desktop until the destructor
    // removes the listener.
    juce::Desktop::getInstance().addGlobalMouseListener (this);

    audioProcessor.updateChecker.startAutomaticCheck();

    // The fixed aspect ratio of maxWidth : maxHeight lets resized take its scale from the width
    // alone. setSize calls resized, and the timer starts last, once everything is built.
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    getConstrainer()->setFixedAspectRatio ((double) maxWidth / (double) maxHeight);
    setSize (initialWidth, initialHeight);
    startTimer (timerIntervalMs);
}

HalvexAudioProcessorEditor::~HalvexAudioProcessorEditor()
{
    // The timer stops first so that no tick runs during teardown.
    stopTimer();
    juce::Desktop::getInstance().removeGlobalMouseListener (this);

    // The look-and-feel member goes last, but no knob may point at it while anything is torn down.
    for (auto* knob : getKnobs())
        knob->setLookAndFeel (nullptr);
}

std::array<KnobSlider*, 8> HalvexAudioProcessorEditor::getKnobs() noexcept
{
    return { &decayKnob, &predelayKnob, &sizeKnob, &wetKnob, &highcutKnob, &lowcutKnob, &widthKnob, &zoomKnob };
}

void HalvexAudioProcessorEditor::setupKnob (KnobSlider& knob, const KnobGeometry& geometry,
                                            const juce::String& parameterId, const juce::String& label,
                                            const juce::String& helpText,
                                            std::unique_ptr<SliderAttachment>& attachment)
{
    knob.setLookAndFeel (&knobLookAndFeel);
    // For example, a start of -135 degrees becomes -2.356 + 6.283 = 3.927 rad. The final true
    // stops the knob at both ends.
    knob.setRotaryParameters (geometry.startAngleDeg * radiansPerDegree + juce::MathConstants<float>::twoPi,
                              geometry.endAngleDeg * radiansPerDegree + juce::MathConstants<float>::twoPi,
                              true);
    knob.setMouseDragSensitivity (260);
    knob.setScrollWheelEnabled (true);
    addAndMakeVisible (knob);

    // The attachment is made after the rotary setup. It takes over the knob's range and value from
    // the parameter.
    attachment = std::make_unique<SliderAttachment> (audioProcessor.apvts, parameterId, knob);

    // label and parameterId are captured by value. knob is captured by reference and is a member,
    // so it lives as long as the lambdas.
    knob.onValueChange = [this, &knob, label, parameterId] { showValueReadout (knob, label, parameterId); };
    knob.onDoubleClick = [this, &knob, parameterId] { showValueEditor (knob, parameterId); };
    knob.onAltClick = [this, parameterId, label] { resetParameterToDefault (parameterId, label); };

    addHelpText (&knob, helpText);
}

void HalvexAudioProcessorEditor::addHelpText (juce::Component* component, const juce::String& text)
{
    helpEntries.push_back ({ component, text });
}

// Rounds x, y, width and height separately. With scale 0.5, centre 100 and size 50, this gives x =
// round(37.5) = 38 and a width of 25.
void HalvexAudioProcessorEditor::placeCentred (float scale, juce::Component& component,
                                               float centreX, float centreY, float width, float height)
{
    const auto fw = scale * width;
    const auto fh = scale * height;
    component.setBounds (juce::roundToInt (scale * centreX - fw * 0.5f),
                         juce::roundToInt (scale * centreY - fh * 0.5f),
                         juce::roundToInt (fw),
                         juce::roundToInt (fh));
}

namespace
{

void placeTopLeft (float scale, juce::Component& component, juce::Rectangle<float> design)
{
    component.setBounds (juce::roundToInt (scale * design.getX()),
                         juce::roundToInt (scale * design.getY()),
                         juce::roundToInt (scale * design.getWidth()),
                         juce::roundToInt (scale * design.getHeight()));
}

} // namespace

void HalvexAudioProcessorEditor::resized()
{
    using namespace PanelLayout;

    // Only the width sets the scale; the fixed aspect ratio keeps the height consistent with it.
    const auto s = (float) getWidth() / designWidth;

    const auto knobList = getKnobs();
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& g = knobs[i].geometry;
        // The knob component is knobComponentFactor times the knob's diameter, centred on the
        // knob.
        const auto side = g.diameter * knobComponentFactor;
        placeCentred (s, *knobList[i], g.centreX, g.centreY, side, side);
    }

    const std::array<DialScale*, 3> scaleList { &decayScale, &predelayScale, &sizeScale };
    for (size_t i = 0; i < dialScales.size(); ++i)
    {
        const auto& g = knobs[(size_t) dialScales[i].knobIndex].geometry;
        // This side matches the one DialScale::paint divides by, so one design unit is s pixels
        // inside the scale too.
        const auto side = (dialScales[i].outerRadius + DialScale::margin) * 2.0f;
        placeCentred (s, *scaleList[i], g.centreX, g.centreY, side, side);
    }

    const std::array<SwitchSlider*, 4> switchList { &modeSwitch, &scaleSwitch, &viewSwitch, &settingsSwitch };
    for (size_t i = 0; i < switches.size(); ++i)
        placeTopLeft (s, *switchList[i], switches[i].designBounds);

    placeTopLeft (s, screenTint, screenTintBounds);
    placeTopLeft (s, scopeDisplay, scopeDisplayBounds);
    placeTopLeft (s, abIndicator, abIndicatorBounds);

    placeCentred (s, powerLed, powerLedCentreX, powerLedCentreY, powerLedSide, powerLedSide);

    const std::array<PanelButton*, 5> keyList { &powerKey, &resetKey, &presetPrevKey, &presetNextKey, &abKey };
    for (size_t i = 0; i < keys.size(); ++i)
        placeCentred (s, *keyList[i], keys[i].centreX, keys[i].centreY, keys[i].width, keys[i].height);
}

void HalvexAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The photograph is resampled once per physical size, so that each paint is one plain draw
    // at one image pixel per physical pixel.
    const auto k = g.getInternalContext().getPhysicalPixelScaleFactor();
    // k is the context's physical pixel scale. A 1000-pixel-wide editor at k = 2 keeps a
    // 2000-pixel image, drawn into the local bounds, and rebuilds it only when this size changes.
    const auto pw = juce::jmax (1, juce::roundToInt ((float) getWidth() * k));
    const auto ph = juce::jmax (1, juce::roundToInt ((float) getHeight() * k));

    if (scaledBackground.getWidth() != pw || scaledBackground.getHeight() != ph)
        scaledBackground = background.rescaled (pw, ph, juce::Graphics::highResamplingQuality);

    if (scaledBackground.isValid())
        g.drawImage (scaledBackground, getLocalBounds().toFloat());
}
