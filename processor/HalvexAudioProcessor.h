#pragma once

#include "ParameterLayout.h"
#include "PresetLibrary.h"
#include "UpdateChecker.h"

#include "ReverbCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

// Short-term RMS levels over one hop of samples, for the display's decay view. The audio thread
// stores the fields while the display may be loading them: relaxed atomics (see scopeIn).
struct EnvelopePoint
{
    std::atomic<float> in { 0.0f };   // dry input mixed to mono
    std::atomic<float> wet { 0.0f };  // wet signal after the power fade, both channels pooled
};

static_assert (std::atomic<float>::is_always_lock_free, "trace entries are read without locks");

// The one audio processor of both deliverables: parameters, the reverb core, the dry/wet/power
// mix and the trace feed for the display screen.
class HalvexAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int scopeRingSize = 65536;
    static constexpr int envelopeFifoSize = 8192;
    static constexpr int maxChunkSamples = 512;
    static constexpr int coreBlockSamples = 256;

    HalvexAudioProcessor();
    // Asks the given site for updates instead of the maker's; tests use a local server.
    explicit HalvexAudioProcessor (UpdateSiteAddresses updateSite);
    ~HalvexAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;

    // Trace rings and envelope FIFO: written only by the audio thread, read by the display
    // without locks. The counters only grow (wrapping at 2^32) and are stored with release
    // order after the entries they cover; readers load them with acquire order.
    // The writer never waits for the reader: while the display reads, it goes on filling the
    // slots after the published count, which hold the oldest entries. So a reader may find a
    // newer entry than the one the count it loaded promised. The WAVE view's window is at most
    // 65536 - 9000 samples (plus a 6000-sample trigger search) and a tick reads at most 8128 of
    // the 8192 frames, which leaves the writer 2999 samples and 64 frames to go before it reaches
    // what is read: only a tick stalled that long shows a few newer entries, and only the picture
    // suffers. The entries are atomics, stored and loaded relaxed (plain moves on x86-64), so
    // that this overlap is defined.
    std::atomic<float> scopeIn[scopeRingSize] {};
    std::atomic<float> scopeWetL[scopeRingSize] {};
    std::atomic<float> scopeWetR[scopeRingSize] {};
    std::atomic<juce::uint32> scopeWritePos { 0 };
    EnvelopePoint envelopeFifo[envelopeFifoSize] {};
    std::atomic<juce::uint32> envelopeWriteCount { 0 };
    std::atomic<float> scopeSampleRate { 48000.0f };

private:
    // Envelope accumulation; audio thread (and prepareToPlay) only.
    int envelopeHop = 240;
    int envelopeCount = 0;
    float envelopeSumIn = 0.0f;
    float envelopeSumWet = 0.0f;

public:
    // Version check and settings file. Declared before the core, so it goes after it; its
    // destructor stops the check thread.
    UpdateChecker updateChecker;

    halvex::ReverbCore reverbCore;

    // The preset library, rebuilt from disk by rescanPresets, and the preset last loaded, saved
    // or restored. The audio thread never touches them. The index is atomic: the display reads
    // it on the message thread without stateLock while a host may restore a state on its own.
    std::vector<halvex::Preset> presets;
    std::atomic<int> currentPresetIndex { 0 };

    // A fresh preset under that name holding the live values.
    halvex::Preset capturePreset (const juce::String& name) const;

    // Saves the live values under the trimmed name; on success the saved preset becomes current.
    // Returns its index, or -1 with errorText set.
    int savePresetAs (const juce::String& name, juce::String& errorText);

    // Makes the preset at the index (wrapped into the list) current and sets the eight sound
    // parameters from it, each as one host gesture.
    void loadPreset (int index);
    void stepPreset (int delta);

    // Sets a parameter from a value in real units as one host gesture.
    void setParameterValue (const juce::String& parameterId, float value);

    // "PRESET 03  VOCAL PLATE", with " *" appended while the live values differ from it.
    juce::String getPresetLabel() const;
    bool isPresetModified() const;
    static bool differsRelative (float live, float stored);

private:
    // Live real-unit parameter values, read lock-free on the audio thread.
    std::atomic<float>* decayValue = nullptr;
    std::atomic<float>* predelayValue = nullptr;
    std::atomic<float>* sizeValue = nullptr;
    std::atomic<float>* wetValue = nullptr;
    std::atomic<float>* highcutValue = nullptr;
    std::atomic<float>* lowcutValue = nullptr;
    std::atomic<float>* widthValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* powerValue = nullptr;

    juce::SmoothedValue<float> wetSmoothed;    // wet amount as a fraction
    juce::SmoothedValue<float> powerSmoothed;  // 1 on, 0 off

    // Rows: wet L, wet R from the core; the same times the power fade; dry mono.
    float blockScratch[5][maxChunkSamples] {};

public:
    // A/B snapshots of the slot parameters as normalised values, in slot order; each is empty or
    // full. The live values belong to the active slot (0 = A, 1 = B), which the editor reads
    // without stateLock, hence atomic.
    std::vector<float> abSlots[2];
    std::atomic<int> abActive { 0 };

    // Guards abSlots, abActive, currentPresetIndex and the swap of the preset list against hosts
    // that save or restore the state on their own thread while the editor switches A/B. Taken
    // only on the message and host threads, never by the audio path.
    juce::CriticalSection stateLock;

    // The slot parameters' normalised values, in slot order.
    std::vector<float> captureSlot() const;

    // Sets the slot parameters from the slot, in slot order ("mode" last), each as one host
    // gesture. Values are clamped into 0..1; a value that is not a finite number is skipped.
    void applySlot (const std::vector<float>& slot);

    // Keeps the live values in the active slot and switches to the other one; an empty other
    // slot starts as a copy of the active one.
    void toggleAB();

    // Sets each slot parameter to its default as one host gesture; slots and preset stay.
    void resetToDefaults();

private:
    struct MixGains
    {
        float dry, wet;
    };

    void passTargetsToCore() noexcept;
    static MixGains equalPowerGains (float wet, float power) noexcept;
    void mixSample (float* chunkL, float* chunkR, int j, float power, MixGains gains) noexcept;
    float getLiveValue (const char* parameterId) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvexAudioProcessor)
};
