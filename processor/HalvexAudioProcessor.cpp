#include "HalvexAudioProcessor.h"

#include "HalvexAudioProcessorEditor.h"

#include "NonFiniteScan.h"

#include <cmath>

namespace
{
    constexpr float halfPi = 1.5707964f;

    // True when a sample of either channel is NaN or infinite.
    bool containsNonFinite (const float* left, const float* right, int count) noexcept
    {
        return halvex::containsNonFinite (left, count) || halvex::containsNonFinite (right, count);
    }

    // Replaces every NaN and infinity with 0 and leaves finite samples as they are.
    void silenceNonFinite (float* left, float* right, int count) noexcept
    {
        if (! containsNonFinite (left, right, count))
            return;

        for (auto* channel : { left, right })
            for (int i = 0; i < count; ++i)
                if (! std::isfinite (channel[i]))
                    channel[i] = 0.0f;
    }

    // Equal-power ramps of the wet amount and the power switch last this long.
    constexpr double smoothingSeconds = 0.03;
}

HalvexAudioProcessor::HalvexAudioProcessor() : HalvexAudioProcessor (UpdateSiteAddresses::shipped()) {}

HalvexAudioProcessor::HalvexAudioProcessor (UpdateSiteAddresses updateSite)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "HALVEX", halvex::createParameterLayout()),
      updateChecker (std::move (updateSite))
{
    updateChecker.loadSettings();
    halvex::rescanPresets (presets);

    decayValue = apvts.getRawParameterValue ("decay");
    predelayValue = apvts.getRawParameterValue ("predelay");
    sizeValue = apvts.getRawParameterValue ("size");
    wetValue = apvts.getRawParameterValue ("wet");
    highcutValue = apvts.getRawParameterValue ("highcut");
    lowcutValue = apvts.getRawParameterValue ("lowcut");
    widthValue = apvts.getRawParameterValue ("width");
    modeValue = apvts.getRawParameterValue ("mode");
    powerValue = apvts.getRawParameterValue ("power");
}

HalvexAudioProcessor::~HalvexAudioProcessor() = default;

const juce::String HalvexAudioProcessor::getName() const
{
    return "Halvex";
}

void HalvexAudioProcessor::passTargetsToCore() noexcept
{
    reverbCore.setTargets (modeValue->load(), decayValue->load(), predelayValue->load(), sizeValue->load(),
                           highcutValue->load(), lowcutValue->load(), widthValue->load());
}

void HalvexAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // The core converts its targets with the rate it holds, so it gets the new rate first.
    reverbCore.sampleRate = static_cast<float> (sampleRate);
    passTargetsToCore();
    reverbCore.prepare (sampleRate);

    scopeSampleRate.store (static_cast<float> (sampleRate));

    envelopeHop = juce::jmax (static_cast<int> (std::round (sampleRate / 200.0)), 16);
    envelopeCount = 0;
    envelopeSumIn = 0.0f;
    envelopeSumWet = 0.0f;

    const auto rampSamples = static_cast<int> (std::floor (smoothingSeconds * sampleRate));
    wetSmoothed.reset (rampSamples);
    powerSmoothed.reset (rampSamples);

    // Audio starts at the current settings, without a glide.
    wetSmoothed.setCurrentAndTargetValue (wetValue->load() * 0.01f);
    powerSmoothed.setCurrentAndTargetValue (powerValue->load() > 0.5f ? 1.0f : 0.0f);
}

void HalvexAudioProcessor::releaseResources()
{
}

HalvexAudioProcessor::MixGains HalvexAudioProcessor::equalPowerGains (float wet, float power) noexcept
{
    const auto angle = (wet * power) * halfPi;
    return { std::cos (angle), std::sin (angle) };
}

// Mixes sample j of the chunk in place and keeps the rows the traces are written from.
void HalvexAudioProcessor::mixSample (float* chunkL, float* chunkR, int j, float power, MixGains gains) noexcept
{
    const auto dryL = chunkL[j];
    const auto dryR = chunkR[j];
    const auto wetL = blockScratch[0][j];
    const auto wetR = blockScratch[1][j];

    blockScratch[4][j] = (dryL + dryR) * 0.5f;
    blockScratch[2][j] = wetL * power;
    blockScratch[3][j] = wetR * power;

    chunkL[j] = wetL * gains.wet + gains.dry * dryL;
    chunkR[j] = wetR * gains.wet + gains.dry * dryR;
}

void HalvexAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    passTargetsToCore();
    wetSmoothed.setTargetValue (wetValue->load() * 0.01f);
    powerSmoothed.setTargetValue (powerValue->load() > 0.5f ? 1.0f : 0.0f);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const auto numSamples = buffer.getNumSamples();

    auto* wetL = blockScratch[0];
    auto* wetR = blockScratch[1];
    auto* fadedWetL = blockScratch[2];
    auto* fadedWetR = blockScratch[3];
    auto* dryMono = blockScratch[4];

    for (int start = 0; start < numSamples; start += maxChunkSamples)
    {
        const auto n = juce::jmin (maxChunkSamples, numSamples - start);
        auto* chunkL = left + start;
        auto* chunkR = right + start;

        // A NaN or infinity from upstream would stay in the core's filters and silence the
        // reverb for good: it counts as silence for the dry path, the core and the traces.
        silenceNonFinite (chunkL, chunkR, n);

        // The whole chunk's wet signal is rendered before the mix overwrites the input.
        for (int offset = 0; offset < n; offset += coreBlockSamples)
            reverbCore.process (chunkL + offset, chunkR + offset, wetL + offset, wetR + offset,
                                juce::jmin (coreBlockSamples, n - offset));

        // Finite input near the float limit can still overflow inside the core: in its output,
        // or in a filter or allpass state whose NaN the loop limiter keeps from the output while
        // it quietens or silences the reverb for good. The core starts again from silence, and
        // this chunk's wet signal is dropped.
        if (reverbCore.hasNonFiniteState() || containsNonFinite (wetL, wetR, n))
        {
            reverbCore.reset();
            juce::FloatVectorOperations::clear (wetL, n);
            juce::FloatVectorOperations::clear (wetR, n);
        }

        if (powerSmoothed.isSmoothing() || wetSmoothed.isSmoothing())
        {
            for (int j = 0; j < n; ++j)
            {
                const auto power = powerSmoothed.getNextValue();
                const auto wet = wetSmoothed.getNextValue();
                mixSample (chunkL, chunkR, j, power, equalPowerGains (wet, power));
            }
        }
        else
        {
            // Settled: the gains are the same for the whole chunk, so the sine and cosine are
            // taken once (the smoothers would return their targets unchanged).
            const auto power = powerSmoothed.getNextValue();
            const auto wet = wetSmoothed.getNextValue();
            const auto gains = equalPowerGains (wet, power);

            for (int j = 0; j < n; ++j)
                mixSample (chunkL, chunkR, j, power, gains);
        }

        // The sum of dry and wet can overflow too; the host never gets a NaN or infinity.
        silenceNonFinite (chunkL, chunkR, n);

        auto pos = scopeWritePos.load (std::memory_order_relaxed);
        auto count = envelopeWriteCount.load (std::memory_order_relaxed);

        // The accumulation runs in locals: next to the atomic stores, the compiler would load and
        // store the members on every sample.
        auto hopSamples = envelopeCount;
        auto sumIn = envelopeSumIn;
        auto sumWet = envelopeSumWet;

        for (int j = 0; j < n; ++j)
        {
            const auto slot = pos & (scopeRingSize - 1);
            scopeIn[slot].store (dryMono[j], std::memory_order_relaxed);
            scopeWetL[slot].store (fadedWetL[j], std::memory_order_relaxed);
            scopeWetR[slot].store (fadedWetR[j], std::memory_order_relaxed);
            ++pos;

            sumIn += dryMono[j] * dryMono[j];
            sumWet += (fadedWetL[j] * fadedWetL[j] + fadedWetR[j] * fadedWetR[j]) * 0.5f;

            if (++hopSamples >= envelopeHop)
            {
                const auto k = 1.0f / static_cast<float> (hopSamples);
                auto& point = envelopeFifo[count & (envelopeFifoSize - 1)];
                point.in.store (std::sqrt (k * sumIn), std::memory_order_relaxed);
                point.wet.store (std::sqrt (k * sumWet), std::memory_order_relaxed);
                ++count;
                hopSamples = 0;
                sumIn = 0.0f;
                sumWet = 0.0f;
            }
        }

        envelopeCount = hopSamples;
        envelopeSumIn = sumIn;
        envelopeSumWet = sumWet;

        // Published once per chunk, after the entries they cover.
        scopeWritePos.store (pos, std::memory_order_release);
        envelopeWriteCount.store (count, std::memory_order_release);
    }
}

bool HalvexAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

double HalvexAudioProcessor::getTailLengthSeconds() const
{
    if (decayValue == nullptr)
        return 3.0;

    return static_cast<double> (decayValue->load()) * 1.5;
}

bool HalvexAudioProcessor::acceptsMidi() const   { return false; }
bool HalvexAudioProcessor::producesMidi() const  { return false; }

bool HalvexAudioProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* HalvexAudioProcessor::createEditor()
{
    return new HalvexAudioProcessorEditor (*this);
}

// One program only; presets are not offered to the host as programs.
int HalvexAudioProcessor::getNumPrograms()                          { return 1; }
int HalvexAudioProcessor::getCurrentProgram()                       { return 0; }
void HalvexAudioProcessor::setCurrentProgram (int)                  {}
void HalvexAudioProcessor::changeProgramName (int, const juce::String&) {}

const juce::String HalvexAudioProcessor::getProgramName (int index)
{
    // VST3 hosts and validators reject an unnamed program.
    return index == 0 ? juce::String ("Default") : juce::String();
}

// The entry point JUCE's VST3 and standalone wrappers call to create the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalvexAudioProcessor();
}
