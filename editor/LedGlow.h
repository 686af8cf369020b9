#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The red glow of the power lamp: a circle of diameter = width, centred, drawn only when on. */
class LedGlow : public juce::Component
{
public:
    LedGlow();

    void paint (juce::Graphics& g) override;

    /** Written by the editor, which repaints the lamp when it changes. */
    bool on = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedGlow)
};
