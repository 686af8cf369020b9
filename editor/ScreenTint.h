#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The green vignette over the display glass; its strength follows the screen's power level. */
class ScreenTint : public juce::Component
{
public:
    ScreenTint();

    void paint (juce::Graphics& g) override;

    /** Stores and repaints only for a change of more than 0.002 (the display calls this every frame
        of its power fade). */
    void setLevel (float newLevel);
    float getLevel() const noexcept { return level; }

    /** The component stands for the 1910-unit-wide glass, whose corners have a radius of 60. */
    static constexpr float designWidth = 1910.0f;
    static constexpr float designCornerRadius = 60.0f;

private:
    float level = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScreenTint)
};
