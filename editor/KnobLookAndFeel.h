#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws each knob as a soft drop shadow plus the photographed cap, rotated to the knob's value.
    Everything else is LookAndFeel_V4. */
class KnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Loads the two embedded cap images (shared through juce::ImageCache). */
    KnobLookAndFeel();

    /** Uses the given cap images instead of the embedded ones; either may be null. */
    KnobLookAndFeel (juce::Image bigCap, juce::Image smallCap);

    ~KnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;

private:
    juce::Image knobImage;
    juce::Image smallKnobImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobLookAndFeel)
};
