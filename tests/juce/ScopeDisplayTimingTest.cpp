// The display's tick: envelope frame rate, DECAY windows, the FIFO reader, the capture's
// trigger and idle restarts, zoom limits and the caption texts.
#include "ScopeDisplayTestSupport.h"
#include "PresetTestFolders.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

using namespace scopetest;

namespace
{
struct FrameRateCase
{
    double sampleRate;
    double expectedFrameRate;
};

class ScopeFrameRate : public ::testing::TestWithParam<FrameRateCase> {};

TEST_P (ScopeFrameRate, FollowsTheProcessorsHop)
{
    const auto c = GetParam();
    ScopeRig rig (c.sampleRate);
    rig.tick();
    EXPECT_NEAR (rig.display->envelopeFrameRate, c.expectedFrameRate, 1.0e-3);
}

// 44.1 kHz: a hop of 221 (220.5 rounds up); 8 kHz: the 40-sample hop is above the 16 floor.
INSTANTIATE_TEST_SUITE_P (Rates, ScopeFrameRate,
                          ::testing::Values (FrameRateCase { 44100.0, 44100.0 / 221.0 },
                                             FrameRateCase { 48000.0, 200.0 },
                                             FrameRateCase { 8000.0, 200.0 },
                                             FrameRateCase { 2000.0, 2000.0 / 16.0 }));

TEST (ScopeFrameRate, ARateOfZeroKeepsTheLastFrameRateAndLimits)
{
    ScopeRig rig;
    rig.processor->scopeSampleRate.store (0.0f);
    rig.set ("view", 1.0f);
    rig.tick();
    EXPECT_EQ (rig.display->envelopeFrameRate, 200.0f);
    EXPECT_EQ (rig.display->envelopePoints, 400);

    rig.processor->scopeSampleRate.store (std::numeric_limits<float>::quiet_NaN());
    rig.tick();
    rig.set ("view", 2.0f);
    rig.tick();
    EXPECT_EQ (rig.display->envelopeFrameRate, 200.0f);

    // An absurd rate only clamps the sample counts of the views.
    rig.processor->scopeSampleRate.store (1.0e30f);
    for (auto view : { 1.0f, 2.0f, 0.0f })
    {
        rig.set ("view", view);
        rig.tick();
    }
    EXPECT_NEAR (rig.display->envelopeFrameRate, 200.0f, 1.0e-3f);
}

//==============================================================================
struct WindowCase
{
    float decay, predelay;
    double window;
    int points;
    int idleLimit;
};

class ScopeAutoWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P (ScopeAutoWindow, PicksTheFirstWindowThatHoldsTheDecay)
{
    const auto c = GetParam();
    ScopeRig rig;
    rig.set ("decay", c.decay);
    rig.set ("predelay", c.predelay);
    rig.tick();

    EXPECT_EQ (rig.display->getDecayWindowSeconds(), c.window);
    EXPECT_EQ (rig.display->envelopePoints, c.points);
    EXPECT_EQ ((int) rig.display->inputEnvelope.size(), c.points);
    EXPECT_EQ ((int) rig.display->wetEnvelope.size(), c.points);

    // Let a capture run full, then count the idle frames until the next one starts by itself.
    auto& d = *rig.display;
    d.captureFrame (0.0f, 0.0f);
    ASSERT_TRUE (d.capturing);
    while (d.capturing)
        d.captureFrame (0.0f, 0.0f);

    int frames = 0;
    while (! d.capturing && frames < 100000)
    {
        d.captureFrame (0.0f, 0.0f);
        ++frames;
    }
    EXPECT_EQ (frames, c.idleLimit + 1);
    EXPECT_EQ (d.capturePosition, 0);   // the frame that starts it is not stored
}

INSTANTIATE_TEST_SUITE_P (Decays, ScopeAutoWindow,
                          ::testing::Values (WindowCase { 2.7f, 20.0f, 2.0, 400, 100 },
                                             WindowCase { 30.0f, 200.0f, 50.0, 10000, 2500 },
                                             WindowCase { 0.1f, 0.0f, 0.2, 40, 80 }));

TEST (ScopeWindow, PointsNeverDropBelowTwenty)
{
    ScopeRig rig (500.0);     // hop 16: 31.25 frames per second
    rig.set ("zoom", 1.0f);   // 0.2 s would hold only 6 frames
    rig.tick();
    EXPECT_EQ (rig.display->envelopePoints, 20);

    rig.processor->scopeSampleRate.store (3200.0f);   // hop 16, 200 frames per second
    rig.tick();
    EXPECT_EQ (rig.display->envelopePoints, 20);      // the window did not change: no resize

    rig.set ("zoom", 0.999f);
    rig.tick();
    EXPECT_EQ (rig.display->envelopePoints, 40);
}

TEST (ScopeWindow, ZoomBelowThreeHundredthsIsAuto)
{
    ScopeRig rig;
    rig.set ("zoom", 0.029f);
    rig.tick();
    EXPECT_EQ (rig.display->getDecayWindowSeconds(), 2.0);
    EXPECT_EQ (rig.display->getWaveTimebaseMs(), 2.0);

    rig.set ("zoom", 0.03f);
    rig.tick();
    EXPECT_NEAR (rig.display->getDecayWindowSeconds(), 42.37, 0.005);
    EXPECT_NEAR (rig.display->getWaveTimebaseMs(), 16.71, 0.005);
    rig.set ("view", 2.0f);
    EXPECT_EQ (rig.display->getZoomCaption(), "GAIN  x1.1");

    rig.set ("zoom", 1.0f);
    rig.tick();
    EXPECT_NEAR (rig.display->getDecayWindowSeconds(), 0.2, 1.0e-9);
    EXPECT_NEAR (rig.display->getWaveTimebaseMs(), 0.05, 1.0e-9);
}

//==============================================================================
TEST (ScopeFifoReader, FarBehindItReadsOnlyTheNewestFramesAndStartsACaptureAtOnce)
{
    ScopeRig rig;
    rig.set ("decay", 30.0f);   // a 50 s window: 10000 points, room for every frame read
    rig.set ("predelay", 200.0f);

    rig.processor->envelopeWriteCount.store (8129);   // the editor opens long after the start
    rig.tick();

    EXPECT_EQ (rig.display->envelopeReadPos, 8129u);
    EXPECT_TRUE (rig.display->capturing);
    EXPECT_EQ (rig.display->capturePosition, 2047);   // the first frame read starts it, unstored
}

TEST (ScopeFifoReader, ReadsEveryPendingFrameUpToTheLimitAcrossTheCountersWrap)
{
    ScopeRig rig;
    rig.set ("decay", 30.0f);
    rig.set ("predelay", 200.0f);

    const auto nearWrap = std::numeric_limits<juce::uint32>::max() - 100;
    rig.processor->envelopeWriteCount.store (nearWrap);
    rig.display->envelopeReadPos = nearWrap;
    rig.tick();
    ASSERT_EQ (rig.display->envelopePoints, 10000);

    for (int i = 0; i < 8128; ++i)
        rig.pushEnvelopeFrame (0.0f, 0.0f);
    rig.tick();

    EXPECT_EQ (rig.display->envelopeReadPos, nearWrap + 8128u);
    EXPECT_EQ (rig.display->capturePosition, 8127);
}

TEST (ScopeFifoReader, ReadsTheFramesTheProcessorWrites)
{
    ScopeRig rig;
    rig.run (sine (1000.0, 48000.0), 30);   // about one second: 200 frames

    EXPECT_EQ (rig.display->envelopeReadPos, rig.processor->envelopeWriteCount.load());
    EXPECT_NEAR ((double) rig.display->envelopeReadPos, (double) rig.samplesProcessed / 240.0, 1.0);
    EXPECT_GT (rig.display->triggerPeak, 0.3f);   // RMS of a 0.5 sine is 0.354
}

// As in a running host: the audio thread writes the rings and the FIFO and a host thread restores
// states while the display ticks through its views and the editor reads the current preset and
// A/B slot. Nothing the readers do reaches the audio, which comes out bit for bit as from a
// processor nobody reads. (Built with ThreadSanitizer, this is the test that shows the shared
// values race-free.)
TEST (ScopeFifoReader, TheDisplayReadsWhileTheAudioAndHostThreadsWrite)
{
    halvex::test::ScopedPresetFolders folders;
    for (auto* name : { "Alpha", "Beta", "Gamma" })
        folders.writePreset (folders.userFolder(), juce::String (name) + ".halvexpreset", "name=\"" + juce::String (name) + "\"");

    ScopeRig rig;
    auto twin = std::make_unique<HalvexAudioProcessor>();
    twin->prepareToPlay (48000.0, 512);

    // Two states that differ only in the preset and the slot they name, not in any parameter.
    juce::MemoryBlock states[2];
    rig.processor->getStateInformation (states[0]);
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (states[0].getData(), (int) states[0].getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("abActive", 1);
        xml->setAttribute ("presetName", "Gamma");
        juce::AudioProcessor::copyXmlToBinary (*xml, states[1]);
    }

    // A burst every twentieth block, silence between: captures start and ring out.
    constexpr int blocksPerView = 700;
    const auto render = [] (HalvexAudioProcessor& processor, std::vector<float>& output, int firstBlock, int numBlocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int b = firstBlock; b < firstBlock + numBlocks; ++b)
        {
            juce::Random random (b);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, b % 20 == 0 ? random.nextFloat() - 0.5f : 0.0f);

            processor.processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
            output.insert (output.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
        }
    };

    std::vector<float> heard, expected;
    heard.reserve (3 * blocksPerView * 1024);

    // The view is set while only the message thread runs: a host restoring a state while the
    // user turns a knob is the framework's business, not what this test looks at.
    for (int view = 0; view < 3; ++view)
    {
        rig.set ("view", (float) view);
        std::atomic<bool> audioDone { false }, hostDone { false };

        std::thread audio ([&] { render (*rig.processor, heard, view * blocksPerView, blocksPerView); audioDone = true; });
        std::thread host ([&]
        {
            for (int i = 0; i < 300; ++i)
                rig.processor->setStateInformation (states[i % 2].getData(), (int) states[i % 2].getSize());
            hostDone = true;
        });

        // A hang in either thread fails this test rather than stalling the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! (audioDone && hostDone))
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                std::fprintf (stderr, "FAILED: the audio or host thread did not finish within 60 s\n");
                std::fflush (nullptr);
                std::_Exit (1);
            }

            rig.tick();
            const auto slot = rig.processor->abActive.load();
            EXPECT_TRUE (slot == 0 || slot == 1);
            EXPECT_TRUE (rig.processor->getPresetLabel().startsWith ("PRESET 0"));
        }
        audio.join();
        host.join();
    }

    render (*twin, expected, 0, 3 * blocksPerView);
    EXPECT_TRUE (heard == expected);

    // Once the writers are done, the display catches up with all of it.
    rig.tick();
    EXPECT_EQ (rig.display->envelopeReadPos, rig.processor->envelopeWriteCount.load());
    EXPECT_EQ (rig.display->lastPresetIndex, rig.processor->currentPresetIndex.load());
    EXPECT_EQ (rig.processor->currentPresetIndex.load(), rig.processor->abActive.load() == 1 ? 2 : 0);
}

//==============================================================================
struct CrossingCase
{
    int positionBeforeCrossing;
    bool restarts;
};

class ScopeCaptureCrossing : public ::testing::TestWithParam<CrossingCase> {};

TEST_P (ScopeCaptureCrossing, OnlyTheSecondHalfOfACaptureAcceptsANewOnset)
{
    const auto c = GetParam();
    ScopeRig rig;
    rig.tick();
    auto& d = *rig.display;
    ASSERT_EQ (d.envelopePoints, 400);

    d.captureFrame (0.0f, 0.0f);   // idle count 100000: this frame starts a capture
    while (d.capturePosition < c.positionBeforeCrossing)
        d.captureFrame (0.0f, 0.0f);

    d.captureFrame (0.5f, 0.1f);
    EXPECT_TRUE (d.capturing);
    EXPECT_EQ (d.capturePosition, c.restarts ? 1 : c.positionBeforeCrossing + 1);
    if (c.restarts)
        EXPECT_EQ (d.inputEnvelope[0], 0.5f);
}

INSTANTIATE_TEST_SUITE_P (HalfWindow, ScopeCaptureCrossing,
                          ::testing::Values (CrossingCase { 199, false }, CrossingCase { 200, true },
                                             CrossingCase { 399, true }));

TEST (ScopeCapture, ASteadyLevelIsNoOnsetAndTheThresholdFollowsThePeak)
{
    ScopeRig rig;
    rig.tick();
    auto& d = *rig.display;
    d.captureFrame (0.0f, 0.0f);
    while (d.capturing)
        d.captureFrame (0.0f, 0.0f);

    d.captureFrame (0.002f, 0.0f);   // below the 0.003 floor of the threshold
    EXPECT_FALSE (d.capturing);
    d.captureFrame (0.5f, 0.0f);     // rising crossing
    EXPECT_TRUE (d.capturing);
    EXPECT_EQ (d.triggerPeak, 0.5f);
    while (d.capturing)
        d.captureFrame (0.5f, 0.0f);   // no crossing while the level stays up
    EXPECT_EQ (d.capturePosition, 400);

    // The peak falls with a 2 s time constant: after one second the threshold is 0.4 x 0.5 x e^-0.5.
    d.captureFrame (0.0f, 0.0f);
    for (int i = 0; i < 199; ++i)
        d.captureFrame (0.0f, 0.0f);
    EXPECT_NEAR (d.triggerPeak, 0.5f * std::exp (-0.5f), 1.0e-4f);
}

TEST (ScopeCapture, ATinyWindowChangeKeepsTheRunningCapture)
{
    ScopeRig rig;
    rig.tick();
    auto& d = *rig.display;
    d.captureFrame (0.0f, 0.0f);
    while (d.capturePosition < 50)
        d.captureFrame (0.0f, 0.0f);

    d.decayWindowSeconds = 2.0 * (1.0 + 0.9e-6);   // within a millionth of the window
    rig.tick();
    EXPECT_EQ (d.capturePosition, 50);
    EXPECT_TRUE (d.capturing);

    d.decayWindowSeconds = 2.0 * (1.0 + 1.1e-6);
    rig.tick();
    EXPECT_EQ (d.capturePosition, 0);
    EXPECT_FALSE (d.capturing);
    EXPECT_EQ (d.idleFrames, 100000);
    EXPECT_EQ (d.decayWindowSeconds, 2.0);
}

TEST (ScopeCapture, CapturesContinueOnTheAboutPageAndWithThePowerOff)
{
    ScopeRig rig;
    rig.set ("settings", 2.0f);
    rig.set ("power", 0.0f);
    rig.tick();
    EXPECT_TRUE (rig.display->aboutPage);

    for (int i = 0; i < 30; ++i)
        rig.pushEnvelopeFrame (0.0f, 0.0f);
    rig.tick();
    EXPECT_EQ (rig.display->capturePosition, 29);
}

TEST (ScopeCapture, GarbageInTheFifoIsReadAsSilence)
{
    ScopeRig rig;
    rig.tick();

    const float garbage[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };
    rig.pushEnvelopeFrame (0.0f, 0.0f);   // starts the capture
    for (auto g : garbage)
        rig.pushEnvelopeFrame (g, g);
    rig.pushEnvelopeFrame (0.25f, 0.125f);
    rig.tick();

    auto& d = *rig.display;
    ASSERT_EQ (d.capturePosition, 6);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (d.inputEnvelope[(size_t) i], 0.0f) << i;
        EXPECT_EQ (d.wetEnvelope[(size_t) i], 0.0f) << i;
    }
    EXPECT_EQ (d.inputEnvelope[5], 0.25f);
    EXPECT_EQ (d.wetEnvelope[5], 0.125f);
    EXPECT_EQ (d.triggerPeak, 0.25f);
}

//==============================================================================
struct CaptionCase
{
    int view;
    float zoom, decay, predelay;
    const char* text;
};

class ScopeZoomCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P (ScopeZoomCaption, SaysWhatTheZoomKnobSets)
{
    const auto c = GetParam();
    ScopeRig rig;
    rig.set ("view", (float) c.view);
    rig.set ("zoom", c.zoom);
    rig.set ("decay", c.decay);
    rig.set ("predelay", c.predelay);
    EXPECT_EQ (rig.display->getZoomCaption(), c.text);   // syncs by itself
    EXPECT_EQ (rig.display->view, c.view);
}

INSTANTIATE_TEST_SUITE_P (Table, ScopeZoomCaption, ::testing::Values (
    CaptionCase { 1, 0.0f, 2.7f, 20.0f, "ZOOM  AUTO   2.0 ms/DIV" },
    CaptionCase { 0, 0.0f, 2.7f, 20.0f, "ZOOM  AUTO   200 ms/DIV" },
    CaptionCase { 2, 0.0f, 2.7f, 20.0f, "ZOOM  AUTO" },
    CaptionCase { 2, 0.5f, 2.7f, 20.0f, "GAIN  x10.0" },
    CaptionCase { 2, 1.0f, 2.7f, 20.0f, "GAIN  x100.0" },
    CaptionCase { 1, 1.0f, 2.7f, 20.0f, "TIMEBASE  0.05 ms/DIV" },
    CaptionCase { 0, 1.0f, 2.7f, 20.0f, "WINDOW  20 ms/DIV" },
    CaptionCase { 0, 0.0f, 30.0f, 200.0f, "ZOOM  AUTO   5.0 s/DIV" },
    CaptionCase { 0, 0.03f, 2.7f, 20.0f, "WINDOW  4.2 s/DIV" },
    CaptionCase { 1, 0.03f, 2.7f, 20.0f, "TIMEBASE  17 ms/DIV" },
    CaptionCase { 0, 0.5f, 2.7f, 20.0f, "WINDOW  316 ms/DIV" },
    CaptionCase { 0, 0.0f, 0.1f, 0.0f, "ZOOM  AUTO   20 ms/DIV" },
    CaptionCase { 0, 0.0f, 10.0f, 0.0f, "ZOOM  AUTO   1.0 s/DIV" }));

TEST (ScopeTimePerDivision, PicksItsDecimalsByMagnitude)
{
    EXPECT_EQ (formatTimePerDivision (0.0005), "0.50 ms/DIV");
    EXPECT_EQ (formatTimePerDivision (0.0042), "4.2 ms/DIV");
    EXPECT_EQ (formatTimePerDivision (0.0999), "100 ms/DIV");
    EXPECT_EQ (formatTimePerDivision (1.0), "1.0 s/DIV");
    EXPECT_EQ (formatTimePerDivision (9.94), "9.9 s/DIV");
    EXPECT_EQ (formatTimePerDivision (12.6), "13 s/DIV");
}

TEST (ScopeViewName, NamesTheThreeViews)
{
    ScopeRig rig;
    const char* names[] = { "DECAY", "WAVE", "X-Y" };
    for (int v = 0; v < 3; ++v)
    {
        rig.set ("view", (float) v);
        rig.display->syncWithParameters();
        EXPECT_EQ (rig.display->getViewName(), names[v]);
    }
}
} // namespace
