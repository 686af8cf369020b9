#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The sliding tag beside the A/B key: upper position shows "A", lower shows "B".
    The component stands for 190 design units of width. */
class AbIndicator : public juce::Component
{
public:
    AbIndicator();

    void paint (juce::Graphics& g) override;

    /** The tag rectangle for a slot, in component coordinates. */
    juce::Rectangle<float> getTagBounds (int slot) const;

    /** 0 shows A, any other value B. Written by the editor, which repaints on change. */
    int activeSlot = 0;

    static constexpr float designWidth = 190.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AbIndicator)
};
