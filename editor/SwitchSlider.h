#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The band that marks the selected stop of a lever, in the editor's design units.
    A height of 0 or less means no band. */
struct SwitchHighlight
{
    float x0 = 0.0f;
    float x1 = 0.0f;
    float height = 0.0f;
};

/** A vertical lever switch over the panel photograph. Stop i is parameter value i; the lever eases
    to the stop the parameter selects, and clicks or drags pick the nearest stop.
    All geometry is in the editor's design units, scaled by width / designBounds width. */
class SwitchSlider : public juce::Component,
                     private juce::Timer
{
public:
    SwitchSlider (juce::RangedAudioParameter& parameter,
                  float knobX,
                  std::vector<float> stops,
                  juce::Rectangle<float> designBounds,
                  SwitchHighlight highlight);
    ~SwitchSlider() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** Called with the new stop index after the user picks a different stop. */
    std::function<void (int)> onChange;

    int getTargetStop() const noexcept          { return targetStop; }
    float getShownPosition() const noexcept     { return shownPosition; }
    bool isAnimating() const noexcept           { return isTimerRunning(); }

    /** One animation step; the 16 ms timer calls it while the lever moves. */
    void timerCallback() override;

    static constexpr int animationIntervalMs = 16;
    static constexpr float easingFactor = 0.35f;
    static constexpr float snapDistance = 0.003f;
    static constexpr float capWidth = 62.0f;
    static constexpr float capHeight = 66.0f;

private:
    void parameterChanged (float realValue);
    void selectStopAt (const juce::MouseEvent& e);
    float getScale() const;

    const float knobX;
    const std::vector<float> stops;
    const juce::Rectangle<float> designBounds;
    const SwitchHighlight highlight;
    int targetStop = 0;
    float shownPosition = 0.0f;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwitchSlider)
};
