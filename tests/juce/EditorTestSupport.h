#pragma once

// Shared helpers of the editor tests: a processor that never asks the network, the editor made on
// it, parameter access in real units, pictures for reviewers, and a real window under Xvfb for the
// tests that need the pointer over a control.

#include "HalvexAudioProcessor.h"
#include "HalvexAudioProcessorEditor.h"
#include "MessageLoopSupport.h"
#include "TestPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace editortest
{
/** A processor whose update checker has nowhere to go and is switched off. */
inline std::unique_ptr<HalvexAudioProcessor> makeQuietProcessor()
{
    auto processor = std::make_unique<HalvexAudioProcessor> (
        UpdateSiteAddresses::forSite ("http://127.0.0.1:9", "http://127.0.0.1:9"));
    processor->updateChecker.checkForUpdates = false;
    return processor;
}

class EditorTest : public ::testing::Test
{
protected:
    std::unique_ptr<HalvexAudioProcessor> processor = makeQuietProcessor();
    std::unique_ptr<HalvexAudioProcessorEditor> editor;

    HalvexAudioProcessorEditor& makeEditor()
    {
        editor = std::make_unique<HalvexAudioProcessorEditor> (*processor);
        return *editor;
    }

    void TearDown() override
    {
        editor.reset();
    }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor->apvts.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    float realValue (const char* id)
    {
        return processor->apvts.getRawParameterValue (id)->load();
    }

    void setRealValue (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    juce::String message() const
    {
        return editor->scopeDisplay.message;
    }
};

/** Writes a picture for reviewers as test-output/editor/<name>.png in the build folder. */
inline bool saveEditorPicture (const juce::Image& image, const juce::String& name)
{
    return halvex::test::writePicture (image, "editor", name);
}

/** Feeds the processor a few decaying bursts, so that the screen has live traces to show. */
inline void playBursts (HalvexAudioProcessor& processor, double seconds)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    if (processor.getSampleRate() != sampleRate)
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    static juce::Random random (12);
    static int sample = 0;
    const auto blocks = juce::jmax (1, (int) (seconds * sampleRate / blockSize));
    const auto burstEvery = (int) (0.8 * sampleRate);

    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
        {
            const auto t = sample % burstEvery;
            const auto envelope = std::exp (-(float) t / (0.02f * (float) sampleRate));
            const auto tone = 0.5f * std::sin ((float) sample * 0.045f) + 0.3f * (random.nextFloat() * 2.0f - 1.0f);
            buffer.setSample (0, i, envelope * tone);
            buffer.setSample (1, i, envelope * tone * 0.8f);
        }
        processor.processBlock (buffer, midi);
    }
}

/** Puts the editor on screen in a window of its own and lets the window system catch up. The
    caller holds a DisplayClaim. */
inline void showOnScreen (juce::Component& component)
{
    installQuietXErrorHandler();
    component.setTopLeftPosition (40, 40);
    component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    component.setVisible (true);
    pumpUntil ([&component] { return component.isShowing(); });
    pumpFor (50);
}

/** Moves the (main) mouse pointer to a point of the component through its window, as X would. */
inline void movePointerTo (juce::Component& component, juce::Point<int> localPosition)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return;

    // The pointer itself moves too: JUCE asks X where it is when it checks what lies under it.
    juce::Desktop::setMousePosition (component.localPointToGlobal (localPosition));
    const auto inPeer = peer->getComponent().getLocalPoint (&component, localPosition).toFloat();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}

/** Under Xvfb: the editor in a real window, the display taken for this test alone. Skipped
    without a display. */
class EditorOnScreenTest : public EditorTest
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        claim = std::make_unique<DisplayClaim>();
        makeEditor();
        showOnScreen (*editor);
    }

    void TearDown() override
    {
        EditorTest::TearDown();
        claim.reset();
    }

    std::unique_ptr<DisplayClaim> claim;
};

} // namespace editortest
