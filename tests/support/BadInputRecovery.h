#pragma once

// One bad input sample (NaN, infinity) or one block of absurdly large finite input, played into a
// processor between ordinary signals, and what a listener would measure afterwards: whether every
// output sample stayed finite, how loud noise comes out and how long an impulse takes to decay.
// The processor tests drive HalvexAudioProcessor with it, the host tests the loaded VST3.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bad_input
{
// The block faults fill a whole block with finite samples near the float limit; from about 2e38
// on they overflow inside the engines.
enum class Fault { none, nan, infinity, hugeBlock, block2e38, blockMinus3e38, blockFloatMax, blockAlternatingFloatMax };

inline const char* faultName (Fault fault)
{
    switch (fault)
    {
        case Fault::none:      return "None";
        case Fault::nan:       return "NaN";
        case Fault::infinity:  return "Inf";
        case Fault::hugeBlock: return "Block1e38";
        case Fault::block2e38: return "Block2e38";
        case Fault::blockMinus3e38: return "BlockMinus3e38";
        case Fault::blockFloatMax: return "BlockFloatMax";
        case Fault::blockAlternatingFloatMax: return "BlockAlternatingFloatMax";
    }
    return "?";
}

inline const char* modeName (int mode)
{
    static const char* const names[] = { "ROOM", "HALL", "PLATE", "SPRING" };
    return names[mode];
}

struct Case
{
    int mode;
    Fault fault;
};

inline std::ostream& operator<< (std::ostream& out, const Case& c)
{
    return out << modeName (c.mode) << '_' << faultName (c.fault);
}

// Every space with each fault.
inline std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (int mode = 0; mode < 4; ++mode)
        for (auto fault : { Fault::nan, Fault::infinity, Fault::hugeBlock, Fault::block2e38, Fault::blockMinus3e38,
                            Fault::blockFloatMax, Fault::blockAlternatingFloatMax })
            cases.push_back ({ mode, fault });
    return cases;
}

struct Measurement
{
    int firstNonFiniteBlock = -1;  // -1 when every output sample was finite
    double noiseRms = 0.0;         // output RMS of a second of noise
    double t30Seconds = 0.0;       // decay of an impulse, from the Schroeder integral
};

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int faultSample = 100;  // where in its block a single bad sample sits

inline int blocksFor (double seconds)
{
    return (int) std::ceil (seconds * sampleRate / blockSize);
}

// Sets a parameter by its name from a text, as a host's text entry does.
inline bool setParameterText (juce::AudioProcessor& processor, const juce::String& name, const juce::String& text)
{
    for (auto* p : processor.getParameters())
    {
        if (p->getName (100) == name)
        {
            p->setValueNotifyingHost (p->getValueForText (text));
            return true;
        }
    }
    return false;
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
}

inline void fillBlock (juce::AudioBuffer<float>& buffer, float value, bool alternating)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, alternating && i % 2 != 0 ? -value : value);
}

inline void applyFault (juce::AudioBuffer<float>& buffer, Fault fault)
{
    constexpr auto floatMax = std::numeric_limits<float>::max();

    switch (fault)
    {
        case Fault::none:
            break;
        case Fault::nan:
            buffer.setSample (0, faultSample, std::numeric_limits<float>::quiet_NaN());
            break;
        case Fault::infinity:
            buffer.setSample (1, faultSample, std::numeric_limits<float>::infinity());
            break;
        case Fault::hugeBlock:                fillBlock (buffer, 1.0e38f, false); break;
        case Fault::block2e38:                fillBlock (buffer, 2.0e38f, false); break;
        case Fault::blockMinus3e38:           fillBlock (buffer, -3.0e38f, false); break;
        case Fault::blockFloatMax:            fillBlock (buffer, floatMax, false); break;
        case Fault::blockAlternatingFloatMax: fillBlock (buffer, floatMax, true); break;
    }
}

// Reverberation time from the energy decay curve: twice the time from -5 dB to -35 dB.
inline double t30Seconds (const std::vector<double>& energy)
{
    std::vector<double> remaining (energy.size() + 1, 0.0);
    for (size_t i = energy.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + energy[i];

    const auto total = remaining[0];
    size_t at5 = 0, at35 = 0;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        const auto level = 10.0 * std::log10 (remaining[i] / total);
        if (at5 == 0 && level <= -5.0)
            at5 = i;
        if (level <= -35.0)
        {
            at35 = i;
            break;
        }
    }

    if (at5 == 0 || at35 == 0)
        return std::numeric_limits<double>::quiet_NaN();

    return 2.0 * (double) (at35 - at5) / sampleRate;
}

// Plays, in one space at full wet: a quarter second of noise, a block carrying the fault, three
// seconds of silence, an impulse with four seconds of its tail, then a second of noise. The
// processor must be freshly created; it is prepared here.
inline Measurement play (juce::AudioProcessor& processor, int mode, Fault fault)
{
    if (! setParameterText (processor, "Mode", modeName (mode))
        || ! setParameterText (processor, "Intensity (Wet)", "100"))
        throw std::runtime_error ("the processor lacks the mode or wet parameter");

    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    Measurement result;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1234);
    int blockIndex = 0;

    auto runBlock = [&]
    {
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                if (result.firstNonFiniteBlock < 0 && ! std::isfinite (buffer.getSample (c, i)))
                    result.firstNonFiniteBlock = blockIndex;
        ++blockIndex;
    };

    for (int b = 0; b < blocksFor (0.25); ++b)
    {
        fillNoise (buffer, random, 0.25f);
        runBlock();
    }

    fillNoise (buffer, random, 0.25f);
    applyFault (buffer, fault);
    runBlock();

    for (int b = 0; b < blocksFor (6.0); ++b)
    {
        buffer.clear();
        runBlock();
    }

    std::vector<double> energy;
    for (int b = 0; b < blocksFor (4.0); ++b)
    {
        buffer.clear();
        if (b == 0)
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }
        runBlock();
        for (int i = 0; i < blockSize; ++i)
            energy.push_back ((double) buffer.getSample (0, i) * buffer.getSample (0, i)
                              + (double) buffer.getSample (1, i) * buffer.getSample (1, i));
    }
    result.t30Seconds = t30Seconds (energy);

    double sum = 0.0;
    const int noiseBlocks = blocksFor (1.0);
    for (int b = 0; b < noiseBlocks; ++b)
    {
        fillNoise (buffer, random, 0.25f);
        runBlock();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
    }
    result.noiseRms = std::sqrt (sum / (2.0 * noiseBlocks * blockSize));

    processor.releaseResources();
    return result;
}
// The hit processor stayed finite, and its loudness and decay are within 3 % of the fresh one's.
inline void expectRecovered (const Measurement& fresh, const Measurement& hit)
{
    ASSERT_EQ (fresh.firstNonFiniteBlock, -1);
    ASSERT_GT (fresh.noiseRms, 0.0);
    ASSERT_GT (fresh.t30Seconds, 0.5);

    EXPECT_EQ (hit.firstNonFiniteBlock, -1);
    EXPECT_NEAR (hit.noiseRms / fresh.noiseRms, 1.0, 0.03) << hit.noiseRms << " vs " << fresh.noiseRms;
    EXPECT_NEAR (hit.t30Seconds / fresh.t30Seconds, 1.0, 0.03) << hit.t30Seconds << " s vs " << fresh.t30Seconds << " s";
}

// Test names from the cases, for INSTANTIATE_TEST_SUITE_P.
struct CaseName
{
    std::string operator() (const ::testing::TestParamInfo<Case>& info) const
    {
        return ::testing::PrintToString (info.param);
    }
};
} // namespace bad_input
