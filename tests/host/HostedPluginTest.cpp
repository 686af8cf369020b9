// Loads the built Halvex.vst3 through JUCE's VST3 hosting, headless, as a DAW would.
#include "BadInputRecovery.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

class HostedPluginTest : public ::testing::Test
{
protected:
    juce::VST3PluginFormat format;

    juce::PluginDescription describe()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, HALVEX_VST3_BUNDLE);
        if (found.size() != 1)
            throw std::runtime_error ("expected one plug-in class in " HALVEX_VST3_BUNDLE);
        return *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (describe(), sampleRate, blockSize, error);
        if (instance == nullptr)
            throw std::runtime_error (("cannot load the plug-in: " + error).toStdString());
        return instance;
    }

    static juce::AudioProcessorParameter* find (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }
};

TEST_F (HostedPluginTest, DescriptionReadByTheHost)
{
    const auto description = describe();
    EXPECT_EQ (description.name, "Halvex");
    EXPECT_EQ (description.manufacturerName, "QUILLAX");
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_TRUE (description.category.contains ("Reverb")) << description.category;
    EXPECT_EQ (description.version, HALVEX_PROJECT_VERSION);
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    auto instance = load();
    EXPECT_EQ (instance->getName(), "Halvex");
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_NEAR (instance->getTailLengthSeconds(), 4.05, 0.01);
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        EXPECT_FALSE (instance->getProgramName (i).isEmpty()) << "program " << i;
}

TEST_F (HostedPluginTest, ParametersThroughTheHostInterface)
{
    const std::pair<const char*, const char*> expected[] = {
        { "Decay", "2.70 s" },
        { "Pre-Delay", "20 ms" },
        { "Size", "100 %" },
        { "Intensity (Wet)", "30 %" },
        { "High-Cut", "12.0 kHz" },
        { "Low-Cut", "20 Hz" },
        { "Stereo Width", "100 %" },
        { "Mode", "PLATE" },
        { "Power", "On" },
        { "Display Zoom", "AUTO" },
        { "Display Scale", "LIN" },
        { "Display View", "DECAY" },
        { "Display Settings", "HELP OFF" },
    };

    auto instance = load();
    const auto& parameters = instance->getParameters();

    // JUCE's VST3 wrapper adds its own bypass parameter after ours.
    ASSERT_GE (parameters.size(), 13);
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), expected[i].first);
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected[i].second) << expected[i].first;
    }
    for (int i = 13; i < parameters.size(); ++i)
        EXPECT_EQ (parameters[i], instance->getBypassParameter());

    // Texts typed in the host come back through the plug-in's own conversions.
    auto* decay = parameters[0];
    decay->setValueNotifyingHost (decay->getValueForText ("1,5 s"));
    EXPECT_EQ (decay->getCurrentValueAsText(), "1.50 s");
    auto* highCut = parameters[4];
    highCut->setValueNotifyingHost (highCut->getValueForText ("5k"));
    EXPECT_EQ (highCut->getCurrentValueAsText(), "5.0 kHz");
}

TEST_F (HostedPluginTest, ImpulseComesBackAsDecayingTail)
{
    auto instance = load();
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    const int seconds = 3;
    const int totalBlocks = (int) (seconds * sampleRate) / blockSize;
    std::vector<float> left;
    left.reserve ((size_t) (totalBlocks * blockSize));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < totalBlocks; ++b)
    {
        buffer.clear();
        if (b == 0)
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }
        instance->processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    instance->releaseResources();

    auto rms = [&left] (double fromSeconds, double toSeconds)
    {
        const auto from = (size_t) (fromSeconds * sampleRate), to = (size_t) (toSeconds * sampleRate);
        double sum = 0.0;
        for (auto i = from; i < to; ++i)
            sum += (double) left[i] * left[i];
        return std::sqrt (sum / (double) (to - from));
    };

    // The dry impulse passes first; the tail starts after the 20 ms pre-delay and decays.
    EXPECT_NEAR (left[0], std::cos (0.3f * 1.5707964f), 0.01f);
    const auto early = rms (0.03, 0.3);
    const auto middle = rms (1.0, 1.3);
    const auto late = rms (2.5, 2.8);
    EXPECT_GT (early, 1.0e-4);
    EXPECT_GT (early, middle * 2.0);
    EXPECT_GT (middle, late * 2.0);
    EXPECT_GT (late, 0.0);

    for (auto v : left)
        ASSERT_TRUE (std::isfinite (v));
}

TEST_F (HostedPluginTest, StateMovesToASecondInstance)
{
    auto defaultInstance = load();
    juce::MemoryBlock defaultState;
    defaultInstance->getStateInformation (defaultState);

    auto first = load();
    const std::pair<const char*, const char*> changes[] = {
        { "Decay", "7.5 s" }, { "Pre-Delay", "55 ms" }, { "Size", "150 %" }, { "Intensity (Wet)", "64 %" },
        { "High-Cut", "8k" }, { "Low-Cut", "300" }, { "Stereo Width", "40" }, { "Mode", "HALL" },
    };
    for (const auto& [name, text] : changes)
    {
        auto* p = find (*first, name);
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (p->getValueForText (text));
    }

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_NE (state, defaultState);

    auto second = load();
    second->setStateInformation (state.getData(), (int) state.getSize());

    // The second instance saves what it was given, A/B slots and preset name included.
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, state);

    for (int i = 0; i < first->getParameters().size(); ++i)
    {
        auto* a = first->getParameters()[i];
        auto* b = second->getParameters()[i];
        EXPECT_NEAR (b->getValue(), a->getValue(), 1.0e-5f) << a->getName (100);
        EXPECT_EQ (b->getCurrentValueAsText(), a->getCurrentValueAsText()) << a->getName (100);
    }
}

// A NaN, an infinity or a block of finite samples near the float limit from the host, in every
// space: every output sample stays finite, and a few seconds later noise and an impulse come
// back as from a fresh instance.
class HostedPluginRecovery : public HostedPluginTest, public ::testing::WithParamInterface<bad_input::Case>
{
protected:
    const bad_input::Measurement& freshMeasurement (int mode)
    {
        static std::optional<bad_input::Measurement> fresh[4];
        if (! fresh[mode].has_value())
            fresh[mode] = bad_input::play (*load(), mode, bad_input::Fault::none);
        return *fresh[mode];
    }
};

TEST_P (HostedPluginRecovery, StaysFiniteAndSoundsLikeAFreshInstance)
{
    const auto [mode, fault] = GetParam();
    bad_input::expectRecovered (freshMeasurement (mode), bad_input::play (*load(), mode, fault));
}

INSTANTIATE_TEST_SUITE_P (EverySpaceAndFault, HostedPluginRecovery, ::testing::ValuesIn (bad_input::allCases()),
                          bad_input::CaseName());
}
