#pragma once

// Where every live control stands on the panel photograph, in the editor's design space (5504
// units wide, twice the photograph's pixels). The editor builds and places its controls from these
// tables, and scripts/check-alignment.sh draws them over the photograph through the editor.

#include "DialScale.h"
#include "PanelButton.h"
#include "SwitchSlider.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace PanelLayout
{

struct KnobPlace
{
    const char* parameterId;
    const char* label;
    KnobGeometry geometry;
    const char* helpText;
};

/** The knobs in construction order: decay, pre-delay, size, wet, high-cut, low-cut, width, zoom. */
inline const std::array<KnobPlace, 8> knobs {{
    { "decay",    "DECAY",     { 3504.0f,  696.0f, 460.0f, -150.0f, 158.0f }, "DECAY: length of the reverb tail (RT60), 0.1 - 30 s." },
    { "predelay", "PRE-DELAY", { 3551.0f, 2123.0f, 400.0f, -170.0f, 170.0f }, "PRE-DELAY: gap before the reverb starts, 0 - 200 ms." },
    { "size",     "SIZE",      { 4602.0f, 2122.0f, 400.0f, -170.0f, 170.0f }, "SIZE: scales the space (delay lengths), 25 - 200 %." },
    { "wet",      "WET",       { 2897.0f,  452.0f, 195.0f, -150.0f, 150.0f }, "INTENSITY: dry/wet mix. 0 % = dry only, 100 % = reverb only." },
    { "highcut",  "HIGH-CUT",  { 2897.0f,  758.0f, 195.0f, -150.0f, 150.0f }, "HIGH-CUT: low-pass filter on the reverb, 1 - 20 kHz." },
    { "lowcut",   "LOW-CUT",   { 2897.0f, 1058.0f, 200.0f, -150.0f, 150.0f }, "LOW-CUT: high-pass filter on the reverb, 20 - 1000 Hz." },
    { "width",    "WIDTH",     { 4208.0f, 1072.0f, 210.0f, -150.0f, 150.0f }, "STEREO WIDTH: 0 % = mono reverb, 200 % = extra wide." },
    { "zoom",     "ZOOM",      { 4176.0f,  603.0f, 220.0f, -150.0f, 150.0f }, "ZOOM: DECAY = time window, WAVE = timebase, X-Y = gain. Minimum = AUTO." },
}};

/** Appended to every knob's help text. */
inline constexpr const char* knobHelpSuffix = "  Double-click: type value. Alt-click: reset.";

/** A knob component is this many cap diameters wide (the cap is drawn at size / 1.2). */
inline constexpr float knobComponentFactor = 1.2f;

struct DialScalePlace
{
    int knobIndex;            // into knobs: the knob it rings, and its parameter
    float outerRadius;
    float labelRadius;
    float fontSize;
    std::vector<DialTick> majorTicks;
    std::vector<float> minorTicks;
};

/** The tick rings of the decay, pre-delay and size knobs. */
inline const std::array<DialScalePlace, 3> dialScales {{
    { 0, 367.0f, 285.0f, 66.0f,
      { { 0.1f, "0.1" }, { 0.5f, "0.5" }, { 1.0f, "1" }, { 2.0f, "2" }, { 5.0f, "5" },
        { 10.0f, "10" }, { 20.0f, "20" }, { 30.0f, "30", -3.0f, -24.0f } },
      { 0.2f, 0.3f, 0.4f, 0.7f, 1.5f, 3.0f, 4.0f, 7.0f, 15.0f, 25.0f } },
    { 1, 303.0f, 232.0f, 56.0f,
      { { 0.0f, "0", 13.0f, 0.0f }, { 1.0f, "1" }, { 2.0f, "2" }, { 5.0f, "5" }, { 10.0f, "10" },
        { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200", -13.0f, 0.0f } },
      { 0.5f, 3.0f, 7.0f, 15.0f, 30.0f, 70.0f, 150.0f } },
    { 2, 302.0f, 232.0f, 56.0f,
      // No tick at 100 %: the printed scale has none there.
      { { 0.25f, "25", 13.0f, 0.0f }, { 0.5f, "50" }, { 0.75f, "75" }, { 1.5f, "150" }, { 2.0f, "200", -13.0f, 0.0f } },
      { 0.4f, 0.6f, 0.9f, 1.25f, 1.75f } },
}};

struct SwitchPlace
{
    const char* parameterId;
    float knobX;
    std::vector<float> stops;
    juce::Rectangle<float> designBounds;
    SwitchHighlight highlight;
    const char* helpText;
};

/** The lever switches: mode, scale, view, settings. */
inline const std::array<SwitchPlace, 4> switches {{
    { "mode", 4070.0f, { 2067.0f, 2172.0f, 2290.0f, 2397.0f }, { 3990.0f, 1960.0f, 310.0f, 510.0f }, { 4097.0f, 4282.0f, 76.0f },
      "MODE: reverb engine - ROOM, HALL, PLATE or SPRING." },
    { "scale", 4510.0f, { 476.0f, 650.0f }, { 4450.0f, 406.0f, 240.0f, 314.0f }, {},
      "SCALE: LIN = exponential decay, dB = straight line (read the RT60 from its slope)." },
    { "view", 4789.0f, { 477.0f, 611.0f, 737.0f }, { 4729.0f, 407.0f, 270.0f, 400.0f }, {},
      "VIEW: DECAY envelope, WAVE traces (input / reverb) or X-Y stereo scope." },
    { "settings", 5069.0f, { 474.0f, 613.0f, 774.0f }, { 5009.0f, 404.0f, 321.0f, 440.0f }, {},
      "SETTINGS: HELP off, HELP on (this text), or the ABOUT page." },
}};

struct KeyPlace
{
    int style;
    int icon;
    float centreX, centreY;
    float width, height;
    const char* helpText;
};

/** The keys: POWER, RESET, PRESET <, PRESET >, and the hotspot over the printed A/B key. */
inline constexpr std::array<KeyPlace, 5> keys {{
    { PanelButton::key, PanelIcon::power, 2897.0f, 1690.0f, 150.0f, 130.0f,
      "POWER: reverb on / off (clean bypass). Also switches the screen on and off." },
    { PanelButton::key, PanelIcon::reset, 2897.0f, 2290.0f, 150.0f, 130.0f,
      "RESET: restore the sound controls to their default values." },
    { PanelButton::key, PanelIcon::previous, 1170.0f, 2365.0f, 150.0f, 130.0f,
      "PRESET <: previous preset. Right-click: save / open the presets folder." },
    { PanelButton::key, PanelIcon::next, 1670.0f, 2365.0f, 150.0f, 130.0f,
      "PRESET >: next preset. Right-click: save / open the presets folder." },
    { PanelButton::hotspot, PanelIcon::none, 4073.0f, 2718.0f, 139.0f, 130.0f,
      "A/B: switch between two complete settings to compare them." },
}};

inline constexpr int powerKeyIndex = 0, resetKeyIndex = 1, presetPrevKeyIndex = 2, presetNextKeyIndex = 3, abKeyIndex = 4;

/** Top-left rectangles of the glass tint, the display screen and the A/B tag's window. */
inline const juce::Rectangle<float> screenTintBounds { 462.0f, 712.0f, 1910.0f, 1524.0f };
inline const juce::Rectangle<float> scopeDisplayBounds { 504.0f, 730.0f, 1832.0f, 1480.0f };
inline const juce::Rectangle<float> abIndicatorBounds { 4150.0f, 2650.0f, 190.0f, 136.0f };

/** The power lamp's glow: a square centred on the printed lamp. */
inline constexpr float powerLedCentreX = 2894.0f, powerLedCentreY = 1368.0f, powerLedSide = 387.2f;

} // namespace PanelLayout
