#pragma once

#include "AbIndicator.h"
#include "DialScale.h"
#include "HalvexAudioProcessor.h"
#include "KnobLookAndFeel.h"
#include "KnobSlider.h"
#include "LedGlow.h"
#include "PanelButton.h"
#include "ScopeDisplay.h"
#include "ScreenTint.h"
#include "SwitchSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

/** One control's hover help. The component belongs to the editor. */
struct HelpEntry
{
    juce::Component* component = nullptr;
    juce::String text;
};

/** The photographic panel: the panel photograph with the live knobs, levers, keys, lamp, A/B tag
    and display screen laid over their printed places. Positions come from the tables in
    PanelLayout.h, in a design space 5504 units wide, scaled to the editor's width. */
class HalvexAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::Timer
{
public:
    explicit HalvexAudioProcessorEditor (HalvexAudioProcessor& processorToEdit);
    ~HalvexAudioProcessorEditor() override;

    /** Every mouse press in the program arrives here (global listener): a press outside the open
        value box closes it without applying. */
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** 100 ms: hover help and update notices. */
    void timerCallback() override;

    //==============================================================================
    // Knob value entry, reset and drag readout.
    void showValueEditor (KnobSlider& knob, const juce::String& parameterId);
    void closeValueEditor (bool apply);
    void resetParameterToDefault (const juce::String& parameterId, const juce::String& label);
    void showValueReadout (KnobSlider& knob, const juce::String& label, const juce::String& parameterId);

    //==============================================================================
    // Preset menu and save dialog.
    /** The preset menu as it would be shown now; showPresetMenu shows exactly this. */
    juce::PopupMenu buildPresetMenu();
    void showPresetMenu();
    void handlePresetMenuResult (int result);
    void showSavePresetDialog();
    /** The save dialog's answer: result 1 is Save, typedName the field's text as typed. */
    void handleSavePresetResult (int result, const juce::String& typedName);

    //==============================================================================
    // Key, switch and power handlers (installed by the constructor on the widgets).
    void handleModeChange (int stop);
    void handleScaleChange (int stop);
    void handleViewChange (int stop);
    void handleSettingsChange (int stop);
    void handlePowerClick();
    void handleResetClick();
    void handleAbClick();
    void handlePresetPrevClick();
    void handlePresetNextClick();
    void handlePowerChanged (float value);
    void handlePowerLevel (float level);
    void handleZoomChange();

    /** The background copy painted last, one pixel per physical pixel (empty before the first paint). */
    const juce::Image& getScaledBackground() const noexcept { return scaledBackground; }

    static constexpr float designWidth = 5504.0f;
    static constexpr int minWidth = 688, minHeight = 384;
    static constexpr int maxWidth = 2752, maxHeight = 1536;
    static constexpr int initialWidth = 1100, initialHeight = 614;
    static constexpr int timerIntervalMs = 100;

    //==============================================================================
    // Members, constructed in this order and destroyed in reverse. Public so that the tests and
    // the alignment tool can reach the controls.
    HalvexAudioProcessor& audioProcessor;
    KnobLookAndFeel knobLookAndFeel;
    juce::Image background;
    juce::Image scaledBackground;

    DialScale decayScale, predelayScale, sizeScale;

    KnobSlider decayKnob { false }, predelayKnob { false }, sizeKnob { false };
    KnobSlider wetKnob { true }, highcutKnob { true }, lowcutKnob { true }, widthKnob { true }, zoomKnob { true };

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<SliderAttachment> decayAttachment, predelayAttachment, sizeAttachment,
                                      wetAttachment, highcutAttachment, lowcutAttachment,
                                      widthAttachment, zoomAttachment;

    SwitchSlider modeSwitch, scaleSwitch, viewSwitch, settingsSwitch;

    PanelButton powerKey, resetKey, presetPrevKey, presetNextKey, abKey;

    LedGlow powerLed;
    AbIndicator abIndicator;
    ScreenTint screenTint;
    ScopeDisplay scopeDisplay;

    juce::TextEditor valueEditor;
    juce::RangedAudioParameter* editingParameter = nullptr;
    bool closingValueEditor = false;

    bool updateNoticeShown = false;
    bool awaitingManualCheck = false;
    int manualCheckSequence = 0;

    std::vector<HelpEntry> helpEntries;
    juce::Component* hoveredComponent = nullptr;
    juce::uint32 hoverStartMs = 0;

    bool powerOn = true;
    juce::ParameterAttachment powerAttachment;

private:
    void setupKnob (KnobSlider& knob, const KnobGeometry& geometry, const juce::String& parameterId,
                    const juce::String& label, const juce::String& helpText,
                    std::unique_ptr<SliderAttachment>& attachment);
    static void placeCentred (float scale, juce::Component& component, float centreX, float centreY,
                              float width, float height);
    void addHelpText (juce::Component* component, const juce::String& text);
    /** The eight knobs in table order. */
    std::array<KnobSlider*, 8> getKnobs() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvexAudioProcessorEditor)
};
