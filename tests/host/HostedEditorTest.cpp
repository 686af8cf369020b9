// The built Halvex.vst3's editor in a host: opened and closed again and again while another thread
// processes audio and automates every parameter, as a DAW does during playback.
#include "MessageLoopSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// The 48 kHz rate and 256-sample block are passed both when loading the plug-in and when preparing
// it.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// The plug-in's own parameters come first. Anything after them, such as the wrapper's bypass, is
// never automated here.
constexpr int ownParameters = 13;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, HALVEX_VST3_BUNDLE);
    // The test refuses a bundle that holds zero or several plug-in classes, rather than picking
    // one.
    if (found.size() != 1)
        throw std::runtime_error ("expected one plug-in class in " HALVEX_VST3_BUNDLE);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        throw std::runtime_error (("cannot load the plug-in: " + error).toStdString());
    return instance;
}

// The editor asks the maker's site for updates when it opens; the test host never goes online.
void switchOffUpdateChecks()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // The settings file is written under XDG_CONFIG_HOME. The ASSERT macros end this void helper
    // early if the variable is empty or the file cannot be written.
    ASSERT_TRUE (configHome.isNotEmpty());
    const auto file = juce::File (configHome).getChildFile ("QUILLAX/Halvex/settings.json");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("{ \"checkForUpdates\": false }"));
}

// Where the automation ends for a parameter: on a valid step for choices and switches.
float finalValueFor (const juce::AudioProcessorParameter& p)
{
    // Choices and switches end at 1.0, their top step. Continuous parameters end at 0.375, which
    // stays between their ends.
    return p.isDiscrete() || p.isBoolean() ? 1.0f : 0.375f;
}

TEST (HostedEditor, OpensAndClosesTwentyTimesDuringPlaybackAndAutomation)
{
    switchOffUpdateChecks();
    auto instance = loadPlugin();
    ASSERT_TRUE (instance->hasEditor());
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    auto parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), ownParameters);

    // These atomics are shared between the test thread and the audio thread. playing ends the
    // loop, and the other two collect the results.
    std::atomic<bool> playing { true };
    std::atomic<int> blocksDone { 0 };
    std::atomic<bool> allFinite { true };

    // The host's audio thread: tone in, every parameter automated between blocks.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);
        juce::int64 sample = 0;

        while (playing)
        {
            for (int i = 0; i < ownParameters; ++i)
                parameters[i]->setValue (random.nextFloat());

            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                // A 0.4-amplitude sine advancing 0.03 radians per sample, continuous across blocks
                // through sample.
                const auto v = 0.4f * std::sin ((float) sample * 0.03f);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            instance->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        allFinite = false;

            ++blocksDone;
            // The 0.5 ms pause gives the editor's message loop time between blocks while the audio
            // thread keeps running.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        // Once playing stops, each parameter is set to its final value and one silent block is
        // processed, so the processor has seen them before the state is saved.
        for (int i = 0; i < ownParameters; ++i)
            parameters[i]->setValue (finalValueFor (*parameters[i]));
        buffer.clear();
        instance->processBlock (buffer, midi);
    });

    // Without a display the editor is still created and destroyed each round, but it is never put
    // on the desktop, and the message loop is pumped for less time.
    const auto onScreen = editortest::hasDisplay();
    std::unique_ptr<editortest::DisplayClaim> claim;
    if (onScreen)
    {
        claim = std::make_unique<editortest::DisplayClaim>();
        editortest::installQuietXErrorHandler();
    }
    // The window count is checked after each close, so that every round removes its own window.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();

    for (int round = 0; round < 20; ++round)
    {
        // The unique_ptr owns the editor. Resetting it must clear the instance's active editor,
        // which is checked right after.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "round " << round;
        EXPECT_EQ (instance->getActiveEditor(), editor.get());

        if (onScreen)
        {
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
        }
        editortest::pumpFor (onScreen ? 120 : 40);

        if (onScreen)
        {
            auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            EXPECT_GT (picture.getWidth(), 0);
        }

        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore) << "round " << round;
        editortest::pumpFor (10);
    }

    playing = false;
    audio.join();
    editortest::pumpFor (100);

    // More than 20 blocks means the rounds overlapped with real audio processing.
    EXPECT_GT (blocksDone.load(), 20);
    EXPECT_TRUE (allFinite.load());

    // What the host set last is what the plug-in holds, and what it saves.
    juce::MemoryBlock state;
    // The state is saved only after the audio thread has joined, so it holds the final automation
    // values.
    instance->getStateInformation (state);
    instance->releaseResources();

    auto second = loadPlugin();
    second->setStateInformation (state.getData(), (int) state.getSize());
    for (int i = 0; i < ownParameters; ++i)
    {
        const auto expected = finalValueFor (*parameters[i]);
        // Both the first instance and the restored second one must report each final value to
        // within 1e-3.
        EXPECT_NEAR (parameters[i]->getValue(), expected, 1.0e-3f) << parameters[i]->getName (100);
        EXPECT_NEAR (second->getParameters()[i]->getValue(), expected, 1.0e-3f) << parameters[i]->getName (100);
    }
}
}
