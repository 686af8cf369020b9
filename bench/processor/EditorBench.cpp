// The editor's cost on the message thread.
//   editor frame: one display tick plus a repaint of the screen area (photograph, tint and
//                 display painted as a window repaint would), per view, at 1100 and 2752 wide;
//                 editorFrameTick and editorFramePaint time the two halves on their own.
//   editor open:  construction plus the first full paint at 1100 wide, images decoded afresh.
#include "BenchSettings.h"
#include "HalvexAudioProcessor.h"
#include "HalvexAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace halvex::bench;

namespace
{

std::unique_ptr<HalvexAudioProcessor> makeProcessor()
{
    auto processor = std::make_unique<HalvexAudioProcessor> (
        UpdateSiteAddresses::forSite ("http://127.0.0.1:9", "http://127.0.0.1:9"));
    processor->updateChecker.checkForUpdates = false;
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

// Decaying tone bursts, so that every view has traces and the decay view keeps capturing.
struct SignalSource
{
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::int64 sample = 0;

    void play (HalvexAudioProcessor& processor, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                const auto t = (float) (sample % 38400) / (float) sampleRate;
                const auto v = 0.6f * std::exp (-t * 40.0f) * std::sin ((float) sample * 0.05f);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v * 0.7f);
            }
            processor.processBlock (buffer, midi);
        }
    }
};

void setView (HalvexAudioProcessor& processor, int view)
{
    auto* parameter = processor.apvts.getParameter ("view");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) view));
}

// What one frame does: the display's tick, the repaint of the screen area, or both.
enum FramePart { wholeFrame, tickOnly, paintOnly };

void runFrames (benchmark::State& state, FramePart part)
{
    const auto view = (int) state.range (0);
    const auto width = (int) state.range (1);

    auto processor = makeProcessor();
    setView (*processor, view);
    HalvexAudioProcessorEditor editor (*processor);
    editor.setSize (width, juce::roundToInt (width * 1536.0 / 2752.0));

    SignalSource source;
    source.play (*processor, 200);
    const auto screenArea = editor.screenTint.getBounds().getUnion (editor.scopeDisplay.getBounds());

    // The first paint at this size builds the background copy.
    editor.createComponentSnapshot (screenArea, true, 1.0f);

    for (auto _ : state)
    {
        state.PauseTiming();
        source.play (*processor, 3); // about one 33 ms tick of audio
        state.ResumeTiming();

        if (part == paintOnly)
        {
            state.PauseTiming();
            editor.scopeDisplay.timerCallback();
            state.ResumeTiming();
        }
        else
        {
            editor.scopeDisplay.timerCallback();
        }

        if (part != tickOnly)
        {
            auto frame = editor.createComponentSnapshot (screenArea, true, 1.0f);
            benchmark::DoNotOptimize (frame);
        }
    }

    state.SetLabel (juce::String (juce::StringArray { "DECAY", "WAVE", "X-Y" }[view] + " at " + juce::String (width)).toStdString());
}

void editorFrame (benchmark::State& state)      { runFrames (state, wholeFrame); }
void editorFrameTick (benchmark::State& state)  { runFrames (state, tickOnly); }
void editorFramePaint (benchmark::State& state) { runFrames (state, paintOnly); }

#define HALVEX_FRAME_BENCHMARK(name) \
    BENCHMARK (name)->ArgsProduct ({ { 0, 1, 2 }, { 1100, 2752 } })->ArgNames ({ "view", "width" }) \
                    ->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0)

HALVEX_FRAME_BENCHMARK (editorFrame);
HALVEX_FRAME_BENCHMARK (editorFrameTick);
HALVEX_FRAME_BENCHMARK (editorFramePaint);

void editorOpen (benchmark::State& state)
{
    auto processor = makeProcessor();

    for (auto _ : state)
    {
        state.PauseTiming();
        // Every opening decodes the photograph and the knob caps, as the first one in a host does.
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();

        auto editor = std::make_unique<HalvexAudioProcessorEditor> (*processor);
        auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (picture);

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

BENCHMARK (editorOpen)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
}
