#pragma once

#include "AllpassStage.h"
#include "DampingState.h"
#include "DelayLine.h"
#include "EngineBase.h"
#include "SizeDecaySmoothing.h"

namespace halvex
{

/** Plate reverb of the PLATE mode: a band-limited mono input, four diffusing allpasses and a
    figure-eight tank of two halves (modulated allpass, delay, damping, decay gain, allpass,
    delay), read out by seven signed taps per side. Lengths are given at 29761 Hz and scaled. */
class PlateEngine final : public EngineBase
{
public:
    PlateEngine() = default;

    void prepare (double sampleRate) override;
    void reset() override;
    void setParameters (float decaySeconds, float size) override;
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;

    /** Tank decay gain from the current size and decay, capped at 0.9995. */
    void updateDecayGain() noexcept;

    static constexpr float referenceRate = 29761.0f;
    static constexpr int numOutputTaps = 7;

    /** The tank element an output tap reads; a tap on an allpass reads its internal line. */
    enum TankElement { firstDelay, secondAllpass, secondDelay };

    struct OutputTap
    {
        int half;
        TankElement element;
        float reference; // samples at the reference rate
    };

    // Public so the tests can check tuning, gains and line lengths directly.
    float sampleRate = 48000.0f;
    float scale = 1.6f;
    float decayGain = 0.8f;
    float crossFeed[2] {}; // latest read of each half's second delay, fed to the other half
    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    SizeDecaySmoothing smoothing;
    float outputGain = 1.13f;
    float tankDelays[2][4] {}; // per half: first allpass, first delay, second allpass, second delay
    AllpassStage inputAllpass[4];
    AllpassStage tankAllpass1[2];
    AllpassStage tankAllpass2[2];
    DelayLine tankDelay1[2];
    DelayLine tankDelay2[2];
    DampingState damping[2];
    DampingState bandwidth;

private:
    /** Whether a recursive state that the input reaches before the loop limiter, or a damping
        state, is NaN or infinite, given that the last process() call wrote written samples. */
    bool anyStateNonFinite (int written) const noexcept;

    /** Tank lengths and output taps of one chunk, in samples. */
    struct ChunkDelays
    {
        float tank[2][4];
        float tapL[numOutputTaps], tapR[numOutputTaps];
    };

    const DelayLine& tapLine (const OutputTap& tap) const noexcept;

    /** The per-sample steps for a run of samples within one chunk; the run is short enough
        that none of its reads sees one of its own writes. Runs the build that
        getInstructionSet() names, the steps being runSteps(). */
    void processRun (const float* inL, const float* inR, float* outL, float* outR, int count,
                     const ChunkDelays& delays, float modDepth, float modOffset) noexcept;

    void runSteps (const float* inL, const float* inR, float* outL, float* outR, int count,
                   const ChunkDelays& delays, float modDepth, float modOffset) noexcept;
};

} // namespace halvex
