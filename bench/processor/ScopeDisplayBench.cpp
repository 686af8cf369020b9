// "screen frame": what the display costs the message thread 30 times a second in every open
// editor. One frame is one tick (envelope capture, phosphor fade and the view's traces) plus
// one paint of the whole screen into an image, with a signal running through the processor
// between frames (not timed).
//   args:        view (0 DECAY, 1 WAVE, 2 X-Y, 3 DECAY in dB, 4 the about page), display width
//                (height at the editor's aspect)
//   coreAt30fps: the share of one core the screen takes at 30 frames per second
#include "BenchSettings.h"
#include "HalvexAudioProcessor.h"
#include "ScopeDisplay.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace halvex::bench;

namespace
{
constexpr int samplesPerFrame = 1584;   // 33 ms

struct ScreenRig
{
    ScreenRig (int view, int width, int height)
    {
        processor->prepareToPlay (sampleRate, blockSize);
        const auto setParameter = [this] (const char* id, float value)
        {
            auto* p = processor->apvts.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        };
        setParameter ("view", (float) (view % 3));
        setParameter ("scale", view == 3 ? 1.0f : 0.0f);
        setParameter ("settings", view == 4 ? 2.0f : 0.0f);

        display = std::make_unique<ScopeDisplay> (*processor);
        display->stopTimer();
        display->setBounds (0, 0, width, height);
        target = juce::Image (juce::Image::ARGB, width, height, true);

        // Fill the rings and settle the automatic gains before measuring.
        for (int i = 0; i < 90; ++i)
            advanceSignal();
        for (int i = 0; i < 30; ++i)
        {
            advanceSignal();
            frame();
        }
    }

    // Noise onsets every 1.2 s ringing on as a fading 330 Hz tone, as a musician might play.
    void advanceSignal()
    {
        const auto period = (juce::int64) (1.2 * sampleRate);
        for (int i = 0; i < samplesPerFrame; ++i, ++position)
        {
            const auto t = (double) (position % period) / sampleRate;
            const auto tone = 0.5f * (float) (std::exp (-t * 6.0) * std::sin (juce::MathConstants<double>::twoPi * 330.0 * t));
            const auto click = t < 0.01 ? 0.4f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
            buffer.setSample (0, i, tone + click);
            buffer.setSample (1, i, 0.8f * tone + click);
        }
        processor->processBlock (buffer, midi);
    }

    void frame()
    {
        display->timerCallback();
        juce::Graphics g (target);
        display->paintEntireComponent (g, false);
    }

    std::unique_ptr<HalvexAudioProcessor> processor = std::make_unique<HalvexAudioProcessor>();
    std::unique_ptr<ScopeDisplay> display;
    juce::Image target;
    juce::AudioBuffer<float> buffer { 2, samplesPerFrame };
    juce::MidiBuffer midi;
    juce::Random random { 3 };
    juce::int64 position = 0;
};

void screenFrame (benchmark::State& state)
{
    const auto width = (int) state.range (1);
    const auto height = juce::roundToInt (width * 1480.0 / 1832.0);
    ScreenRig rig ((int) state.range (0), width, height);

    for (auto _ : state)
    {
        state.PauseTiming();
        rig.advanceSignal();
        rig.target.clear (rig.target.getBounds());
        state.ResumeTiming();

        rig.frame();
    }

    state.counters["coreAt30fps"] = benchmark::Counter ((double) state.iterations() / 30.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
}

BENCHMARK (screenFrame)
    ->ArgNames ({ "view", "width" })
    ->ArgsProduct ({ { 0, 3, 1, 2, 4 }, { 366, 916 } })
    ->Unit (benchmark::kMillisecond);
