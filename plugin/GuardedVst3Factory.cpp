// The VST3 entry point. JUCE's wrapper reads the private data it appends to every state block
// without checking it (a wrong size sends it outside the block, a deep tree overflows its
// stack), before any code of ours runs. Its factory is exported under another name (see
// CMakeLists.txt) and reached through this one, which hands the host the wrapper's audio
// component behind a proxy that checks each state block before the wrapper reads it and leaves
// out of its private data any name the wrapper does not write there. Everything else passes
// through unchanged.
#include "WrapperStateTrailer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <atomic>
#include <cstring>
#include <vector>

extern "C" Steinberg::IPluginFactory* PLUGIN_API halvexWrapperGetPluginFactory();

namespace
{
using namespace Steinberg;

bool sameIid (const void* a, const void* b)
{
    return FUnknownPrivate::iidEqual (a, b);
}

// COM reference counting for one object that deletes itself.
#define HALVEX_REF_COUNTED(Type)                                                        \
    std::atomic<uint32> refCount { 1 };                                                 \
    uint32 PLUGIN_API addRef() override { return ++refCount; }                          \
    uint32 PLUGIN_API release() override                                                \
    {                                                                                   \
        const auto left = --refCount;                                                   \
        if (left == 0)                                                                  \
            delete this;                                                                \
        return left;                                                                    \
    }

template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* found = nullptr;
    if (object->queryInterface (Interface::iid, &found) == kResultOk)
        return static_cast<Interface*> (found);
    return nullptr;
}

const juce::PluginHostType& hostType()
{
    static juce::PluginHostType type;
    return type;
}

// A state block as read from the host's stream, handed to the wrapper as a stream of its own.
class StateCopyStream final : public IBStream, public ISizeableStream
{
public:
    explicit StateCopyStream (std::vector<char> block) : bytes (std::move (block)) {}

    HALVEX_REF_COUNTED (StateCopyStream)

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override
    {
        if (sameIid (interfaceId, IBStream::iid) || sameIid (interfaceId, FUnknown::iid))
            return answer (static_cast<IBStream*> (this), obj);
        if (sameIid (interfaceId, ISizeableStream::iid))
            return answer (static_cast<ISizeableStream*> (this), obj);
        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto available = (int64) bytes.size() - position;
        const auto count = (int32) juce::jlimit ((int64) 0, available, (int64) numBytes);

        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) count);

        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = count;

        return kResultTrue;
    }

    tresult PLUGIN_API write (void*, int32, int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;
        return kResultFalse;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? (int64) bytes.size() : 0;
        position = juce::jlimit ((int64) 0, (int64) bytes.size(), base + pos);

        if (result != nullptr)
            *result = position;

        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultTrue;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.size();
        return kResultTrue;
    }

    tresult PLUGIN_API setStreamSize (int64) override { return kResultFalse; }

private:
    std::vector<char> bytes;
    int64 position = 0;

    template <typename Interface>
    tresult answer (Interface* self, void** obj)
    {
        addRef();
        *obj = self;
        return kResultOk;
    }
};

// The host's stream read as the wrapper's setState reads it (the same sizes, the same host
// quirks), so that the wrapper, reading the copy, gets the same bytes. False where the wrapper
// would load nothing.
bool readStateAsTheWrapperDoes (IBStream& state, std::vector<char>& bytes)
{
    // The wrapper's limits: a stream size it trusts, and a block it takes whole.
    constexpr int64 trustedStreamSize = 1024 * 1024 * 100;
    constexpr size_t largestBlock = 0x7fffffff;

    bytes.clear();

    if (state.seek (0, IBStream::kIBSeekSet, nullptr) != kResultTrue)
        return false;

    if (! hostType().isFruityLoops())
    {
        FUnknownPtr<ISizeableStream> sizeable (&state);
        int64 size = 0;

        if (sizeable != nullptr && sizeable->getStreamSize (size) == kResultOk && size > 0 && size < trustedStreamSize)
        {
            bytes.resize ((size_t) size);

            // As the wrapper does: every read goes to the start of the block, and a short read
            // ends the block (some hosts report a larger size than they hold).
            int32 bytesRead = 1;
            int len = 0;

            for (len = 0; bytesRead > 0 && len < (int) size; len += bytesRead)
                if (state.read (bytes.data(), (int32) size, &bytesRead) != kResultOk)
                    break;

            if (len > 0)
            {
                bytes.resize ((size_t) len);
                return true;
            }

            bytes.clear();
        }
    }

    // Any other stream is read from where it stands in blocks up to its end. A block larger
    // than the sized streams the wrapper trusts is no state of this plug-in: reading stops.
    constexpr int32 bytesPerRead = 4096;
    char buffer[bytesPerRead];

    for (;;)
    {
        int32 bytesRead = 0;
        const auto status = state.read (buffer, bytesPerRead, &bytesRead);

        if (bytesRead <= 0 || (status != kResultTrue && ! hostType().isWavelab()))
            break;

        if (bytes.size() + (size_t) bytesRead >= (size_t) trustedStreamSize)
            return false;

        bytes.insert (bytes.end(), buffer, buffer + bytesRead);
    }

    return ! bytes.empty() && bytes.size() < largestBlock;
}

// The wrapper's audio component as the host sees it: one object answering for every interface
// the component offers, so that whatever interface a host starts from, it comes back to this
// one. Calls go to the wrapper's component unchanged; a state block is checked first.
class GuardedComponent final : public Vst::IComponent,
                               public Vst::IAudioProcessor,
                               public Vst::IUnitInfo,
                               public Vst::IConnectionPoint,
                               public Vst::IProcessContextRequirements
{
public:
    // Takes over the reference the caller holds.
    explicit GuardedComponent (Vst::IComponent* wrapped)
        : component (wrapped),
          processor (queryFrom<Vst::IAudioProcessor> (wrapped)),
          unitInfo (queryFrom<Vst::IUnitInfo> (wrapped)),
          connection (queryFrom<Vst::IConnectionPoint> (wrapped)),
          contextRequirements (queryFrom<Vst::IProcessContextRequirements> (wrapped))
    {
    }

    ~GuardedComponent()
    {
        for (FUnknown* held : { static_cast<FUnknown*> (contextRequirements), static_cast<FUnknown*> (connection),
                                static_cast<FUnknown*> (unitInfo), static_cast<FUnknown*> (processor) })
            if (held != nullptr)
                held->release();

        component->release();
    }

    HALVEX_REF_COUNTED (GuardedComponent)

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override
    {
        if (sameIid (interfaceId, FUnknown::iid) || sameIid (interfaceId, IPluginBase::iid) || sameIid (interfaceId, Vst::IComponent::iid))
            return answer (static_cast<Vst::IComponent*> (this), obj);
        if (processor != nullptr && sameIid (interfaceId, Vst::IAudioProcessor::iid))
            return answer (static_cast<Vst::IAudioProcessor*> (this), obj);
        if (unitInfo != nullptr && sameIid (interfaceId, Vst::IUnitInfo::iid))
            return answer (static_cast<Vst::IUnitInfo*> (this), obj);
        if (connection != nullptr && sameIid (interfaceId, Vst::IConnectionPoint::iid))
            return answer (static_cast<Vst::IConnectionPoint*> (this), obj);
        if (contextRequirements != nullptr && sameIid (interfaceId, Vst::IProcessContextRequirements::iid))
            return answer (static_cast<Vst::IProcessContextRequirements*> (this), obj);

        // The wrapper's own interfaces (its edit controller finds the processor through them).
        return component->queryInterface (interfaceId, obj);
    }

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown* context) override { return component->initialize (context); }
    tresult PLUGIN_API terminate() override                    { return component->terminate(); }

    // IComponent
    tresult PLUGIN_API getControllerClassId (TUID classId) override { return component->getControllerClassId (classId); }
    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override         { return component->setIoMode (mode); }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override { return component->getBusCount (type, dir); }
    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return component->getBusInfo (type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& in, Vst::RoutingInfo& out) override { return component->getRoutingInfo (in, out); }
    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return component->activateBus (type, dir, index, state);
    }
    tresult PLUGIN_API setActive (TBool state) override  { return component->setActive (state); }
    tresult PLUGIN_API getState (IBStream* state) override { return component->getState (state); }

    // A block the wrapper cannot read safely is ignored as a whole, as one the plug-in cannot
    // parse is: the plug-in keeps its state.
    tresult PLUGIN_API setState (IBStream* state) override
    {
        if (state == nullptr)
            return component->setState (state);

        FUnknownPtr<IBStream> holder (state);
        std::vector<char> block;

        if (! readStateAsTheWrapperDoes (*state, block)
            || ! halvex::WrapperStateTrailer::isSafeToRead (block.data(), block.size()))
            return kResultFalse;

        halvex::WrapperStateTrailer::leaveOutUnknownNames (block);

        auto* copy = new StateCopyStream (std::move (block));
        const auto result = component->setState (copy);
        copy->release();
        return result;
    }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                           Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        return processor->setBusArrangements (inputs, numIns, outputs, numOuts);
    }
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement (dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize (int32 size) override  { return processor->canProcessSampleSize (size); }
    uint32 PLUGIN_API getLatencySamples() override                 { return processor->getLatencySamples(); }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override { return processor->setupProcessing (setup); }
    tresult PLUGIN_API setProcessing (TBool state) override        { return processor->setProcessing (state); }
    tresult PLUGIN_API process (Vst::ProcessData& data) override   { return processor->process (data); }
    uint32 PLUGIN_API getTailSamples() override                    { return processor->getTailSamples(); }

    // IUnitInfo
    int32 PLUGIN_API getUnitCount() override { return unitInfo->getUnitCount(); }
    tresult PLUGIN_API getUnitInfo (int32 index, Vst::UnitInfo& info) override { return unitInfo->getUnitInfo (index, info); }
    int32 PLUGIN_API getProgramListCount() override { return unitInfo->getProgramListCount(); }
    tresult PLUGIN_API getProgramListInfo (int32 index, Vst::ProgramListInfo& info) override
    {
        return unitInfo->getProgramListInfo (index, info);
    }
    tresult PLUGIN_API getProgramName (Vst::ProgramListID list, int32 program, Vst::String128 name) override
    {
        return unitInfo->getProgramName (list, program, name);
    }
    tresult PLUGIN_API getProgramInfo (Vst::ProgramListID list, int32 program, Vst::CString attribute, Vst::String128 value) override
    {
        return unitInfo->getProgramInfo (list, program, attribute, value);
    }
    tresult PLUGIN_API hasProgramPitchNames (Vst::ProgramListID list, int32 program) override
    {
        return unitInfo->hasProgramPitchNames (list, program);
    }
    tresult PLUGIN_API getProgramPitchName (Vst::ProgramListID list, int32 program, int16 pitch, Vst::String128 name) override
    {
        return unitInfo->getProgramPitchName (list, program, pitch, name);
    }
    Vst::UnitID PLUGIN_API getSelectedUnit() override            { return unitInfo->getSelectedUnit(); }
    tresult PLUGIN_API selectUnit (Vst::UnitID unit) override     { return unitInfo->selectUnit (unit); }
    tresult PLUGIN_API getUnitByBus (Vst::MediaType type, Vst::BusDirection dir, int32 bus, int32 channel, Vst::UnitID& unit) override
    {
        return unitInfo->getUnitByBus (type, dir, bus, channel, unit);
    }
    tresult PLUGIN_API setUnitProgramData (int32 listOrUnit, int32 program, IBStream* data) override
    {
        return unitInfo->setUnitProgramData (listOrUnit, program, data);
    }

    // IConnectionPoint
    tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override    { return connection->connect (other); }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override { return connection->disconnect (other); }
    tresult PLUGIN_API notify (Vst::IMessage* message) override           { return connection->notify (message); }

    // IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() override { return contextRequirements->getProcessContextRequirements(); }

private:
    Vst::IComponent* const component;
    Vst::IAudioProcessor* const processor;
    Vst::IUnitInfo* const unitInfo;
    Vst::IConnectionPoint* const connection;
    Vst::IProcessContextRequirements* const contextRequirements;

    template <typename Interface>
    tresult answer (Interface* self, void** obj)
    {
        addRef();
        *obj = self;
        return kResultOk;
    }
};

// The wrapper's factory as the host sees it: the same classes, with the audio component
// behind a GuardedComponent.
class GuardedFactory final : public IPluginFactory3
{
public:
    // Takes over the reference the caller holds.
    explicit GuardedFactory (IPluginFactory* wrapped)
        : factory (wrapped), factory2 (queryFrom<IPluginFactory2> (wrapped)), factory3 (queryFrom<IPluginFactory3> (wrapped))
    {
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (componentClass, info.cid, sizeof (TUID));
        }
    }

    ~GuardedFactory();

    HALVEX_REF_COUNTED (GuardedFactory)

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override
    {
        if (sameIid (interfaceId, FUnknown::iid) || sameIid (interfaceId, IPluginFactory::iid)
            || (factory2 != nullptr && sameIid (interfaceId, IPluginFactory2::iid))
            || (factory3 != nullptr && sameIid (interfaceId, IPluginFactory3::iid)))
        {
            addRef();
            *obj = static_cast<IPluginFactory3*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override        { return factory->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override                               { return factory->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return factory->getClassInfo (index, info); }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        return factory2 != nullptr ? factory2->getClassInfo2 (index, info) : kNotImplemented;
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return factory3 != nullptr ? factory3->getClassInfoUnicode (index, info) : kNotImplemented;
    }

    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        return factory3 != nullptr ? factory3->setHostContext (context) : kNotImplemented;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString interfaceId, void** obj) override
    {
        // Anything but a well-formed request for the audio component goes as it came.
        if (cid == nullptr || interfaceId == nullptr || obj == nullptr || ! sameIid (cid, componentClass)
            || ! FUID::fromTUID (*reinterpret_cast<const TUID*> (interfaceId)).isValid())
            return factory->createInstance (cid, interfaceId, obj);

        *obj = nullptr;
        void* created = nullptr;
        const auto result = factory->createInstance (cid, Vst::IComponent::iid, &created);

        if (result != kResultOk || created == nullptr)
            return result;

        auto* guarded = new GuardedComponent (static_cast<Vst::IComponent*> (created));
        const auto answered = guarded->queryInterface (*reinterpret_cast<const TUID*> (interfaceId), obj);
        guarded->release();
        return answered == kResultOk ? kResultOk : kNoInterface;
    }

private:
    IPluginFactory* const factory;
    IPluginFactory2* const factory2;
    IPluginFactory3* const factory3;
    TUID componentClass {};
};

// One factory for the module, as the wrapper keeps one: each GetPluginFactory call takes a
// reference, and the last release deletes it and the wrapper's.
GuardedFactory* guardedFactory = nullptr;

GuardedFactory::~GuardedFactory()
{
    if (factory3 != nullptr)
        factory3->release();
    if (factory2 != nullptr)
        factory2->release();
    factory->release();

    if (guardedFactory == this)
        guardedFactory = nullptr;
}
}

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (guardedFactory != nullptr)
    {
        guardedFactory->addRef();
        return guardedFactory;
    }

    auto* wrapped = halvexWrapperGetPluginFactory();

    if (wrapped == nullptr)
        return nullptr;

    guardedFactory = new GuardedFactory (wrapped);
    return guardedFactory;
}
