#pragma once

#include "GlowPolylineRenderer.h"
#include "HalvexAudioProcessor.h"
#include "ProductVersion.h"
#include "UpdateChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <vector>

// The display palette, shared by every file of the screen.
inline const juce::Colour phosphorColour { 0xffe6fff0 };  // wet traces, X-Y figure, screen texts
inline const juce::Colour glowGreen { 0xff58f0a0 };       // glow around traces in phosphorColour
inline const juce::Colour glowAmber { 0xffffc04a };       // glow around traces in any other colour
inline const juce::Colour shadowColour { 0xff0b2a22 };    // outer halo of every trace, text shadow
inline const juce::Colour inputColour { 0xfffff0b0 };     // the input traces of WAVE and DECAY

/** "0.05 ms/DIV", "17 ms/DIV", "4.2 s/DIV": one division of the screen's time axis. */
juce::String formatTimePerDivision (double secondsPerDivision);

/** The panel's display screen: live DECAY, WAVE and X-Y views of the processor's traces in a
    fading phosphor layer, with captions, the preset line, messages, hover help and the about page.

    It reads the processor's trace rings and envelope FIFO on its own 33 ms timer without locks and
    never writes to the processor. The editor and the tests read and write the state members below
    directly; everything runs on the message thread. */
class ScopeDisplay : public juce::Component,
                     public juce::Timer
{
public:
    explicit ScopeDisplay (HalvexAudioProcessor& processor);
    ~ScopeDisplay() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The screen's tick: power fade, parameters, envelope capture, update result, fades and
        the phosphor layer, then a repaint. Public so that tests can drive it frame by frame. */
    void timerCallback() override;

    /** Follows "view", "settings" and "scale" (wiping the phosphor on a change) and copies "zoom". */
    void syncWithParameters();

    double getDecayWindowSeconds() const;
    double getWaveTimebaseMs() const;

    /** What the zoom knob currently sets, e.g. "ZOOM  AUTO   200 ms/DIV" or "GAIN  x10.0". */
    juce::String getZoomCaption();

    /** "DECAY", "WAVE" or "X-Y". */
    juce::String getViewName() const;

    /** Shows a transient status text for 1700 ms, replacing any current one. */
    void showMessage (const juce::String& text);

    /** Sets the hover help; an empty text lets the last help fade out. */
    void setHelpText (const juce::String& text);

    /** The panel font at a nominal height (the typeface's glyphs are 1.18 times that tall). */
    static juce::Font makePanelFont (float nominalHeight);

    /** Text in phosphor with a one-pixel shadow, in the context's current font. */
    static void drawGlowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                              juce::Justification justification, float alpha);

    /** Every trace's stroke: halo, outer glow, inner glow and core. The glow is green around
        phosphorColour and amber around any other colour; `glow` widens the two outer passes. */
    static void strokeGlowPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                                float thickness, float glow);

    /** The four passes of strokeGlowPath, in drawing order. */
    static GlowPasses makeGlowPasses (juce::Colour colour, float thickness, float glow);

    //==============================================================================
    static constexpr float designWidth = 1832.0f;   // the screen's design space, in units
    static constexpr int tickMs = 33;
    static constexpr juce::uint32 messageMs = 1700;
    static constexpr juce::uint32 viewLabelMs = 1600;
    static constexpr juce::uint32 presetFlashMs = 1800;
    static constexpr float autoZoomBelow = 0.03f;    // zoom values below this mean AUTO
    // A tick reads at most this many frames below the count it loaded; the audio thread replaces
    // the oldest of them after 8192 - 8128 = 64 more frames (320 ms at 48 kHz), so only a tick
    // that stalls that long captures a few newer frames in their place.
    static constexpr juce::uint32 maxPendingFrames = 8128;
    static constexpr juce::uint32 catchUpFrames = 2048;
    static constexpr int idleFramesAfterWindowChange = 100000;

    /** The phosphor's alpha multiplier per tick: DECAY, WAVE, X-Y. */
    static float fadeFactorForView (int viewIndex);

    // About page: the build's addresses and contact, the version and the build date.
    static constexpr const char* makerSiteUrl = HALVEX_MAKER_SITE_URL;
    static constexpr const char* supportPageUrl = HALVEX_SUPPORT_PAGE_URL;
    static constexpr const char* creditsContact = HALVEX_CREDITS_CONTACT;
    static constexpr const char* versionText = halvex::productVersion;

    /** The compiler's date of this build, as in "Oct 11 2026" or "Dec 4 2026". */
    static juce::String getBuildDate();

    /** The about page's version line: "V0.3.0     BETA" for version 0.3.0. */
    static juce::String getAboutVersionLine();

    /** "www.quillax.example" for "https://www.quillax.example": how a link reads on the page. */
    static juce::String withoutScheme (const juce::String& address);

    //==============================================================================
    // State, in this order; the editor writes message, messageUntil, helpText and lastHelpText and
    // reads view and zoom. Times are juce::Time::getMillisecondCounter values, compared through
    // halvex::clock::millisecondsLeft so that they hold across the counter's wrap.
    std::function<void (float)> onPowerLevel;   // called with powerLevel whenever it changes

    HalvexAudioProcessor& audioProcessor;
    juce::Image phosphorImage;                  // the fading traces, the component's size

    int view = 0;                               // 0 DECAY, 1 WAVE, 2 X-Y
    bool aboutPage = false;
    bool dbScale = false;
    float zoom = 0.0f;                          // raw "zoom"; below 0.03 means AUTO
    bool firstSync = true;
    float powerLevel = 0.0f;                    // eased screen brightness 0..1, set by the constructor
    float reportedPowerLevel = -1.0f;           // last value passed to onPowerLevel

    juce::String message;
    juce::String helpText;
    juce::String lastHelpText;                  // kept for the help's fade-out
    float helpLevel = 0.0f;

    int lastPresetIndex = -1;
    juce::uint32 presetFlashUntil = 0;
    juce::uint32 messageUntil = 0;
    juce::uint32 viewLabelUntil = 0;

    // Clickable links of the about page, in component pixels; written by its paint.
    juce::Rectangle<float> siteLinkArea;
    juce::Rectangle<float> supportLinkArea;
    juce::Rectangle<float> updateLinkArea;

    UpdateResult updateResult;                  // the checker's result, copied every tick

    // DECAY capture.
    std::vector<float> inputEnvelope;
    std::vector<float> wetEnvelope;
    int envelopePoints = 0;                     // frames in one window; 0 = not sized yet
    int capturePosition = 0;                    // frames stored in the current capture
    int idleFrames = idleFramesAfterWindowChange;
    bool capturing = false;
    double decayWindowSeconds = 0.0;
    float triggerPeak = 0.0f;
    float previousInput = 0.0f;
    juce::uint32 envelopeReadPos = 0;           // FIFO frames consumed so far (wraps with the count)
    float envelopeFrameRate = 200.0f;

    // Automatic gains of the WAVE traces and the X-Y figure.
    float inputWaveGain = 1.0f;
    float wetWaveGain = 1.0f;
    float xyGain = 1.0f;

private:
    // Raw parameter values: decay in seconds, pre-delay in milliseconds, choices as indices.
    std::atomic<float>* decayValue = nullptr;
    std::atomic<float>* predelayValue = nullptr;
    std::atomic<float>* viewValue = nullptr;
    std::atomic<float>* scaleValue = nullptr;
    std::atomic<float>* zoomValue = nullptr;
    std::atomic<float>* settingsValue = nullptr;
    std::atomic<float>* powerValue = nullptr;

    // Draws the views' traces into the phosphor image; keeps its buffers between ticks.
    GlowPolylineRenderer glowRenderer;

public:
    /** Where the screen reads the time: juce::Time::getMillisecondCounter, or a fixed clock in tests. */
    std::function<juce::uint32()> millisecondCounter { [] { return juce::Time::getMillisecondCounter(); } };

    //==============================================================================
    // Pieces of the tick and the views, public for the tests.

    /** Feeds one envelope frame to the DECAY capture. */
    void captureFrame (float in, float wet);

    /** The DECAY level axis: 0 = floor, 1 = full scale, in dB or linear as the scale says. */
    float levelToScreen (float value, float maximum) const;

    /** The y pixel of a normalised DECAY level v at the current width. */
    float levelToY (float v) const;

    /** The about page's two settings lines and its build line, from the live parameters. */
    juce::StringArray getAboutSettingsLines() const;

    /** The about page's ringing trace at a phase of its 3.125 s sweep (0 to 1). */
    juce::Path makeRingingTrace (double phase) const;

private:
    void easePowerLevel();
    void updateEnvelopeFrameRate();
    void sizeEnvelopeBuffers();
    void readEnvelopeFrames();
    void copyUpdateResult();
    void clearPhosphor();
    void startCapture();
    float getSampleRate() const;

    void drawPhosphor();
    void strokeGlowTrace (const juce::Path& path, juce::Colour colour, float thickness, float glow);
    void drawDecayView (juce::Graphics& g);
    void drawWaveView();
    void drawXyView();
    juce::Path makeEnvelopePath (const std::vector<float>& envelope, float maximum, int count, int step) const;
    void drawRingTrace (const std::atomic<float>* ring, juce::uint32 start, int numSamples, float& gain,
                        float centreY, juce::Colour colour, float thickness);

    void paintLiveOverlays (juce::Graphics& g, juce::uint32 now, float s, float m, float lineHeight);
    void paintMessageAndHelp (juce::Graphics& g, juce::uint32 now, float s, float m, float lineHeight);

    void paintAboutPage (juce::Graphics& g);
    void drawCentredText (juce::Graphics& g, const juce::String& text, float y, float size, float alpha, bool bold) const;
    void drawRule (juce::Graphics& g, float y) const;
    juce::Rectangle<float> drawLinkBox (juce::Graphics& g, const juce::String& text, float y, float size) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeDisplay)
};
