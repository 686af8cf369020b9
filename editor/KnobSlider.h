#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A rotary panel knob: round hit area over the cap, and two hooks that take double clicks and
    ctrl/alt presses away from juce::Slider (the editor uses them for value entry and reset). */
class KnobSlider : public juce::Slider
{
public:
    explicit KnobSlider (bool smallKnob);
    ~KnobSlider() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;

    std::function<void()> onDoubleClick;
    std::function<void()> onAltClick;

    /** Selects the small cap image when drawn by KnobLookAndFeel. */
    const bool smallKnob;

    /** The component is 1.2 cap diameters wide; clicks count up to 5 % of the radius past the cap. */
    static constexpr double capToComponent = 1.2;
    static constexpr double hitRadiusFactor = 1.05;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};
