// Loads the built Halvex.vst3 through JUCE's VST3 hosting, headless, as a DAW would.
#include "BadInputRecovery.h"
#include "HostileWrapperTrailer.h"
#include "HostileXml.h"
#include "IsolatedRun.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>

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

// The host's own state for a VST3 plug-in, holding the given bytes as the plug-in's state.
juce::MemoryBlock hostStateHolding (const std::string& pluginState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")
        ->addTextElement (juce::MemoryBlock (pluginState.data(), pluginState.size()).toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// A project whose saved state for the plug-in crashes, hangs or exhausts a reader not made for
// untrusted text, restored into the loaded plug-in in a child process with a time limit: a state
// that cannot be read changes nothing.
TEST_F (HostedPluginTest, HostileSavedStatesNeitherCrashNorHangThePlugin)
{
    using namespace halvex::test;
    auto instance = load();

    auto cases = hostileDocuments ("HALVEX", "abActive=\"1\"");
    cases.push_back ({ "plain block", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <HALVEX abActive=\"1\"/>", true });

    for (const auto& c : cases)
    {
        const auto state = hostStateHolding (inBinaryContainer (c.text));
        const auto outcome = runIsolated ([&instance, &state]
        {
            juce::MemoryBlock before, after;
            instance->getStateInformation (before);
            instance->setStateInformation (state.getData(), (int) state.getSize());
            instance->getStateInformation (after);
            return after == before ? 0 : 10;
        });

        EXPECT_TRUE (outcome.exitedWith (c.readable ? 10 : 0)) << c.what << ": " << outcome;
    }
}

// The plug-in's own state block inside the host's state for it.
std::string pluginStateIn (const juce::MemoryBlock& hostState)
{
    const auto state = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock block;
    if (state != nullptr)
        if (auto* component = state->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());
    return block.toString().isEmpty() ? std::string() : std::string ((const char*) block.getData(), block.getSize());
}

// A saved state whose wrapper trailer would send JUCE's VST3 wrapper outside the block, into
// deep recursion or into counts the block cannot hold, restored into the loaded plug-in in a
// child process with a time limit: it changes nothing, as a block that cannot be read does not.
// The same trailer around the same text loads.
TEST_F (HostedPluginTest, SavedStatesWithABrokenWrapperTrailerAreIgnored)
{
    using namespace halvex::test;
    auto instance = load();

    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    auto saved = pluginStateIn (hostState);
    ASSERT_GT (saved.size(), 64u);

    // The plug-in's own state with its text broken, behind the trailer the wrapper wrote. The
    // instance moves on, so that a block that loads shows.
    auto brokenText = saved;
    brokenText[20] = '<';
    auto* decay = find (*instance, "Decay");
    ASSERT_NE (decay, nullptr);
    decay->setValueNotifyingHost (decay->getValueForText ("7.5 s"));

    const auto body = inBinaryContainer ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <HALVEX abActive=\"1\"/>");
    auto cases = hostileWrapperTrailers (body);
    cases.push_back ({ "saved trailer behind broken text", brokenText, false });

    struct Readable { const char* what; std::string block; };
    const Readable readable[] = {
        { "the plug-in's saved state",        saved },
        { "trailer as the wrapper writes it", withWrapperTrailer (body, wrapperPrivateTree()) },
        { "no trailer",                       body },
        { "empty private data",               withWrapperTrailer (body, {}) },
        { "private tree nested 32 deep",      withWrapperTrailer (body, nestedTrees (32)) },
        { "private tree of 6,000 distinct names", withWrapperTrailer (body, wrapperTreeWithDistinctNames (6000)) },
    };

    const auto restores = [&instance] (const std::string& pluginState)
    {
        const auto state = hostStateHolding (pluginState);
        return runIsolated ([&instance, &state]
        {
            juce::MemoryBlock before, after;
            instance->getStateInformation (before);
            instance->setStateInformation (state.getData(), (int) state.getSize());
            instance->getStateInformation (after);
            return after == before ? 0 : 10;
        });
    };

    for (const auto& c : cases)
    {
        const auto outcome = restores (c.block);
        EXPECT_TRUE (outcome.exitedWith (0)) << c.what << ": " << outcome;
    }

    for (const auto& c : readable)
    {
        const auto outcome = restores (c.block);
        EXPECT_TRUE (outcome.exitedWith (10)) << c.what << ": " << outcome;
    }
}

// A host's stream that does not tell its size and hands out at most a few bytes per read.
class TrickleStream final : public Steinberg::IBStream
{
public:
    explicit TrickleStream (std::string initial = {}) : bytes (std::move (initial)) {}

    const std::string& contents() const { return bytes; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IBStream::iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
        {
            addRef();
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    // Lives on the test's stack: counted, never deleted.
    Steinberg::uint32 PLUGIN_API addRef() override  { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto count = std::min ({ (size_t) std::max (numBytes, 0), bytes.size() - position, (size_t) 7 });
        std::memcpy (buffer, bytes.data() + position, count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = (Steinberg::int32) count;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        bytes.append ((const char*) buffer, (size_t) numBytes);
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        if (mode != kIBSeekSet || pos < 0 || (size_t) pos > bytes.size())
            return Steinberg::kResultFalse;
        position = (size_t) pos;
        if (result != nullptr)
            *result = pos;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        *pos = (Steinberg::int64) position;
        return Steinberg::kResultOk;
    }

    Steinberg::uint32 references = 1;

private:
    std::string bytes;
    size_t position = 0;
};

// The plug-in's audio component taken straight from the bundle's factory, as a DAW takes it:
// whichever of its interfaces a host starts from leads back to the same object, and a state
// block from a stream that neither tells its size nor gives it in one read loads, or is
// refused for a broken wrapper trailer, as through any other stream.
TEST_F (HostedPluginTest, ComponentIsOneObjectAndReadsStreamsOfAnyKind)
{
    using namespace Steinberg;
    using namespace halvex::test;

    const auto outcome = runIsolated ([]
    {
        auto* library = dlopen (HALVEX_VST3_BUNDLE "/Contents/x86_64-linux/Halvex.so", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return 1;

        const auto moduleEntry = (bool (*) (void*)) dlsym (library, "ModuleEntry");
        const auto getFactory = (IPluginFactory* (*)()) dlsym (library, "GetPluginFactory");
        if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (library))
            return 2;

        auto* factory = getFactory();
        if (factory == nullptr)
            return 3;

        TUID componentClass {};
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (componentClass, info.cid, sizeof (TUID));
        }

        void* created = nullptr;
        if (factory->createInstance (componentClass, Vst::IComponent::iid, &created) != kResultOk || created == nullptr)
            return 4;

        auto* component = static_cast<Vst::IComponent*> (created);
        if (component->initialize (nullptr) != kResultOk)
            return 5;

        const auto identityOf = [] (FUnknown* object)
        {
            void* found = nullptr;
            object->queryInterface (FUnknown::iid, &found);
            if (found != nullptr)
                static_cast<FUnknown*> (found)->release();
            return found;
        };

        const auto* componentIdentity = identityOf (component);

        for (const auto* iid : { &Vst::IAudioProcessor::iid, &Vst::IUnitInfo::iid, &Vst::IConnectionPoint::iid,
                                 &Vst::IProcessContextRequirements::iid })
        {
            void* other = nullptr;
            if (component->queryInterface (*iid, &other) != kResultOk || other == nullptr)
                return 6;

            void* back = nullptr;
            static_cast<FUnknown*> (other)->queryInterface (Vst::IComponent::iid, &back);
            const auto sameObject = back == component && identityOf (static_cast<FUnknown*> (other)) == componentIdentity;

            if (back != nullptr)
                static_cast<FUnknown*> (back)->release();
            static_cast<FUnknown*> (other)->release();

            if (! sameObject)
                return 7;
        }

        const auto body = inBinaryContainer ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <HALVEX abActive=\"1\"/>");
        const auto saved = [component]
        {
            TrickleStream out;
            return component->getState (&out) == kResultOk ? out.contents() : std::string();
        };

        const auto before = saved();
        if (before.empty() || before.find ("abActive=\"1\"") != std::string::npos)
            return 8;

        TrickleStream hostile (withWrapperTrailer (body, wrapperPrivateTree(), 0x7fff0000u));
        if (component->setState (&hostile) != kResultFalse || saved() != before || hostile.references != 1)
            return 9;

        TrickleStream valid (withWrapperTrailer (body, wrapperPrivateTree()));
        if (component->setState (&valid) != kResultTrue || saved().find ("abActive=\"1\"") == std::string::npos
            || valid.references != 1)
            return 10;

        // The host's other tests may hold the factory still; the component is this test's alone.
        component->terminate();
        const auto componentReferencesLeft = component->release();
        factory->release();
        if (componentReferencesLeft != 0)
            return 11;

        const auto moduleExit = (bool (*)()) dlsym (library, "ModuleExit");
        return moduleExit != nullptr && moduleExit() ? 0 : 12;
    });

    EXPECT_TRUE (outcome.exitedWith (0)) << outcome;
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
