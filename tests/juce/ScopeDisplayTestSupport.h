#pragma once

// Shared pieces of the display tests: a prepared processor with a display on it, signal fed
// through processBlock between hand-driven ticks, and reference pictures for reviewers.

#include "TestPictures.h"
#include "HalvexAudioProcessor.h"
#include "ScopeDisplay.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace scopetest
{

// At 916 x 740 pixels the design scale is one half (m 12, L 32).
constexpr int width = 916;
constexpr int height = 740;

using StereoSignal = std::function<std::pair<float, float> (juce::int64 sampleIndex)>;

inline StereoSignal silence()
{
    return [] (juce::int64) { return std::make_pair (0.0f, 0.0f); };
}

inline StereoSignal sine (double frequency, double sampleRate, float amplitude = 0.5f)
{
    return [=] (juce::int64 i)
    {
        const auto v = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / sampleRate);
        return std::make_pair (v, v);
    };
}

/** Noise for the first `burstSamples`, silence after: an onset whose reverb tail the DECAY view captures. */
inline StereoSignal burstThenSilence (juce::int64 burstSamples, float amplitude = 0.5f)
{
    auto random = std::make_shared<juce::Random> (7);
    return [=] (juce::int64 i)
    {
        if (i >= burstSamples)
            return std::make_pair (0.0f, 0.0f);
        const auto l = amplitude * (random->nextFloat() * 2.0f - 1.0f);
        const auto r = amplitude * (random->nextFloat() * 2.0f - 1.0f);
        return std::make_pair (l, r);
    };
}

/** A processor prepared at a rate with a display of the given size on it. The display's own
    timer is stopped: the tests drive its ticks by hand. */
struct ScopeRig
{
    explicit ScopeRig (double rate = 48000.0, int displayWidth = width, int displayHeight = height)
        : sampleRate (rate)
    {
        processor->prepareToPlay (rate, 512);
        display = std::make_unique<ScopeDisplay> (*processor);
        display->stopTimer();
        display->setBounds (0, 0, displayWidth, displayHeight);
    }

    ~ScopeRig()
    {
        display.reset();
        processor->releaseResources();
    }

    void set (const char* id, float realValue)
    {
        auto* p = processor->apvts.getParameter (id);
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    }

    /** Runs `numSamples` of the signal through processBlock in blocks of 512. */
    void process (const StereoSignal& signal, int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        while (numSamples > 0)
        {
            const auto n = std::min (numSamples, 512);
            buffer.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                const auto [l, r] = signal (samplesProcessed + i);
                buffer.setSample (0, i, l);
                buffer.setSample (1, i, r);
            }
            processor->processBlock (buffer, midi);
            samplesProcessed += n;
            numSamples -= n;
        }
    }

    /** Alternates 33 ms of signal and one tick, as the audio and message threads would. */
    void run (const StereoSignal& signal, int ticks)
    {
        const auto samplesPerTick = (int) std::lround (sampleRate * 0.033);
        for (int t = 0; t < ticks; ++t)
        {
            process (signal, samplesPerTick);
            display->timerCallback();
        }
    }

    void tick (int ticks = 1)
    {
        for (int t = 0; t < ticks; ++t)
            display->timerCallback();
    }

    /** Appends one envelope frame to the processor's FIFO as the audio thread would. */
    void pushEnvelopeFrame (float in, float wet)
    {
        const auto count = processor->envelopeWriteCount.load();
        auto& point = processor->envelopeFifo[count & (HalvexAudioProcessor::envelopeFifoSize - 1)];
        point.in = in;
        point.wet = wet;
        processor->envelopeWriteCount.store (count + 1);
    }

    /** Writes samples into the trace rings as the audio thread would. */
    void pushRingSamples (const StereoSignal& inAndWetL, const StereoSignal& wetLAndR, int numSamples)
    {
        auto pos = processor->scopeWritePos.load();
        for (int i = 0; i < numSamples; ++i, ++pos)
        {
            const auto slot = pos & (HalvexAudioProcessor::scopeRingSize - 1);
            processor->scopeIn[slot] = inAndWetL (i).first;
            const auto [l, r] = wetLAndR (i);
            processor->scopeWetL[slot] = l;
            processor->scopeWetR[slot] = r;
        }
        processor->scopeWritePos.store (pos);
    }

    juce::Image snapshot()
    {
        return display->createComponentSnapshot (display->getLocalBounds(), true, 1.0f);
    }

    double sampleRate;
    juce::int64 samplesProcessed = 0;
    std::unique_ptr<HalvexAudioProcessor> processor = std::make_unique<HalvexAudioProcessor>();
    std::unique_ptr<ScopeDisplay> display;
};

/** The display sizes of the smallest, initial and largest editor. */
struct DisplaySize
{
    int width, height;
};

inline constexpr DisplaySize displaySizes[] = { { 229, 185 }, { 366, 296 }, { 916, 740 } };

/** Writes a picture for reviewers as test-output/display/<name>.png, over a dark glass colour. */
inline void saveDisplayPicture (const juce::Image& screen, const juce::String& name)
{
    juce::Image picture (juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xff08130f));
        g.drawImageAt (screen, 0, 0);
    }

    EXPECT_TRUE (halvex::test::writePicture (picture, "display", name)) << name;
}

/** The bounding box of the pixels whose alpha exceeds the threshold (empty when none does). */
inline juce::Rectangle<int> visibleBounds (const juce::Image& image, int alphaAbove = 0,
                                           juce::Rectangle<int> within = {})
{
    if (within.isEmpty())
        within = image.getBounds();

    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > alphaAbove)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }

    if (left == INT_MAX)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}

/** The largest alpha in an area of the image. */
inline int maxAlpha (const juce::Image& image, juce::Rectangle<int> area)
{
    int best = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max (best, (int) image.getPixelAt (x, y).getAlpha());
    return best;
}

} // namespace scopetest
