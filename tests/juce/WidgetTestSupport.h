#pragma once

// Shared helpers of the panel-widget tests: a bare processor that owns test parameters, a
// listener that records what a host would see, headless rendering and synthesized mouse events.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "TestPictures.h"

#include <cmath>
#include <memory>
#include <vector>

namespace widgettest
{

/** Holds parameters the way the plug-in's processor does, so that gestures reach listeners. */
class ParameterHost : public juce::AudioProcessor
{
public:
    template <typename ParameterType>
    ParameterType& add (std::unique_ptr<ParameterType> parameter)
    {
        auto& ref = *parameter;
        addParameter (parameter.release());
        return ref;
    }

    const juce::String getName() const override                         { return "test"; }
    void prepareToPlay (double, int) override                           {}
    void releaseResources() override                                    {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override                        { return 0.0; }
    bool acceptsMidi() const override                                   { return false; }
    bool producesMidi() const override                                  { return false; }
    juce::AudioProcessorEditor* createEditor() override                 { return nullptr; }
    bool hasEditor() const override                                     { return false; }
    int getNumPrograms() override                                       { return 1; }
    int getCurrentProgram() override                                    { return 0; }
    void setCurrentProgram (int) override                               {}
    const juce::String getProgramName (int) override                    { return {}; }
    void changeProgramName (int, const juce::String&) override          {}
    void getStateInformation (juce::MemoryBlock&) override              {}
    void setStateInformation (const void*, int) override                {}
};

/** Records the value changes and gestures a host would receive from one parameter. */
struct HostRecorder : juce::AudioProcessorParameter::Listener
{
    explicit HostRecorder (juce::AudioProcessorParameter& p) : parameter (p)   { parameter.addListener (this); }
    ~HostRecorder() override                                                    { parameter.removeListener (this); }

    void parameterValueChanged (int, float newValue) override   { values.push_back (newValue); }
    void parameterGestureChanged (int, bool starting) override  { (starting ? gestureBegins : gestureEnds)++; }

    juce::AudioProcessorParameter& parameter;
    std::vector<float> values;
    int gestureBegins = 0;
    int gestureEnds = 0;
};

// Test parameters with the ranges and mappings of the plug-in's decay, pre-delay and size.
inline std::unique_ptr<juce::AudioParameterFloat> makeDecayParameter()
{
    juce::NormalisableRange<float> range (0.1f, 30.0f,
        [] (float start, float end, float x) { return start * std::pow (end / start, x); },
        [] (float start, float end, float v)
        {
            const auto c = juce::jlimit (start, end, v);
            return std::log (c / start) / std::log (end / start);
        });
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "decay", 1 }, "Decay", range, 2.7f);
}

inline std::unique_ptr<juce::AudioParameterFloat> makePreDelayParameter()
{
    const auto k = 7.05f;
    juce::NormalisableRange<float> range (0.0f, 200.0f,
        [k] (float, float end, float x) { return end * (std::exp (k * x) - 1.0f) / (std::exp (k) - 1.0f); },
        [k] (float, float end, float v)
        {
            const auto c = v < 0.0f ? 0.0f : std::min (v, end);
            return std::log ((std::exp (k) - 1.0f) * c / end + 1.0f) / k;
        });
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "predelay", 1 }, "Pre-Delay", range, 20.0f);
}

inline std::unique_ptr<juce::AudioParameterFloat> makeSizeParameter()
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "size", 1 }, "Size",
                                                        juce::NormalisableRange<float> (0.25f, 2.0f, 0.001f, 0.4613f), 1.0f);
}

/** Lays the component out at w x h and paints it into an ARGB image at scale 1. */
inline juce::Image render (juce::Component& component, int w, int h)
{
    component.setBounds (0, 0, w, h);
    if (w <= 0 || h <= 0)
    {
        // createComponentSnapshot cannot make an empty image; paint into a 1 x 1 one instead.
        juce::Image image (juce::Image::ARGB, 1, 1, true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        return image;
    }
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

/** Writes a picture for reviewers as test-output/widgets/<name>.png in the build folder. */
inline bool savePicture (const juce::Image& image, const juce::String& name)
{
    return halvex::test::writePicture (image, "widgets", name);
}

/** Pictures side by side on a neutral grey, like the panel's paint, for one reference sheet. */
inline juce::Image makeSheet (const std::vector<juce::Image>& pictures, juce::Colour background = juce::Colour (0xff8a8f94))
{
    int width = 0, height = 0;
    for (const auto& p : pictures)
    {
        width += p.getWidth() + 8;
        height = std::max (height, p.getHeight());
    }

    juce::Image sheet (juce::Image::ARGB, std::max (width + 8, 1), height + 16, true);
    juce::Graphics g (sheet);
    g.fillAll (background);

    int x = 8;
    for (const auto& p : pictures)
    {
        g.drawImageAt (p, x, 8);
        x += p.getWidth() + 8;
    }
    return sheet;
}

/** A mouse event on the component at a position, with the given modifiers (buttons included). */
inline juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                        juce::ModifierKeys mods, int clicks = 1,
                                        juce::Point<float> downPosition = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, downPosition, now, clicks, false);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

/** Counts the repaint requests a component makes: JUCE hands each one to the component's cached
    image, so a counting stand-in sees them without any window. */
struct RepaintCounter : juce::CachedComponentImage
{
    /** Installs a counter on the component (which owns it) and returns it. */
    static RepaintCounter& attachTo (juce::Component& component)
    {
        auto* counter = new RepaintCounter();
        component.setVisible (true);
        component.setCachedComponentImage (counter);
        counter->requests = 0;
        return *counter;
    }

    void paint (juce::Graphics&) override                       {}
    bool invalidateAll() override                               { ++requests; return false; }
    bool invalidate (const juce::Rectangle<int>&) override      { ++requests; return false; }
    void releaseResources() override                            {}

    int requests = 0;
};

/** True when the component takes clicks for itself or for its children. */
inline bool takesClicks (const juce::Component& component)
{
    bool self = false, children = false;
    component.getInterceptsMouseClicks (self, children);
    return self || children;
}

/** How many pixels of an image satisfy a predicate on their colour. */
template <typename Predicate>
int countPixelsWhere (const juce::Image& image, Predicate&& predicate)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++count;
    return count;
}

/** How many pixels of an image are not fully transparent, for "draws nothing" checks. */
inline int countVisiblePixels (const juce::Image& image)
{
    return countPixelsWhere (image, [] (juce::Colour c) { return c.getAlpha() > 0; });
}

} // namespace widgettest
