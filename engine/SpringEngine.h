#pragma once

#include "AllpassStage.h"
#include "DampingState.h"
#include "DelayLine.h"
#include "EngineBase.h"
#include "SizeDecaySmoothing.h"

namespace halvex
{

/** Spring-tank imitation of the SPRING mode: one recirculating loop per channel, each a
    modulated delay, two 3 kHz low-passes and a 110 Hz high-pass, then a saturator, 24
    first-order allpasses (the chirp) and two Schroeder allpasses back into the delay. */
class SpringEngine final : public EngineBase
{
public:
    SpringEngine() = default;

    void prepare (double sampleRate) override;
    void reset() override;
    void setParameters (float decaySeconds, float size) override;
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;

    /** Delay of loop j in samples at the current size (never below 4 ms). */
    float loopDelaySamples (int loop) const noexcept;

    /** Gain of loop j at the current size and decay, capped at 0.992. */
    float loopGain (int loop) const noexcept;

    static constexpr int numDispersionStages = 24;

    // Public so the tests can check tuning and coefficients directly.
    float sampleRate = 48000.0f;
    float dispersionCoef = -0.6f;
    float dispersionDelay = 0.005f;  // seconds, low-frequency delay of the dispersion chain
    float fixedLoopDelay = 0.007f;   // seconds, added to each loop delay in the gain formula
    float outputGain = 1.75f;
    float lfoDepth = 5.0f;           // samples
    float loopDelaySeconds[2] {};
    float allpassDelaySamples[2][2] {};
    float lfoPhase[2] {};
    float lfoIncrement[2] {};
    SizeDecaySmoothing smoothing;
    DelayLine loopLines[2];
    DampingState lowPass1[2];
    DampingState lowPass2[2];
    DampingState highPass[2];
    float dispersionState[2][numDispersionStages] {};
    AllpassStage schroeder[2][2];

private:
    /** Whether a recursive state that the input reaches before the loop limiter, or a damping
        state, is NaN or infinite, given that the last process() call wrote written samples. */
    bool anyStateNonFinite (int written) const noexcept;

    float loopDelayTime (int loop) const noexcept;

    /** The per-sample steps for a run of samples within one chunk; the run is short enough
        that none of its reads sees one of its own writes. Runs the build that
        getInstructionSet() names, the steps being runSteps(). */
    void processRun (const float* inL, const float* inR, float* outL, float* outR, int count,
                     const float (&delay)[2], const float (&gain)[2]) noexcept;

    void runSteps (const float* inL, const float* inR, float* outL, float* outR, int count,
                   const float (&delay)[2], const float (&gain)[2]) noexcept;

    /** Both loops' 24 dispersion stages over a run, in place. */
    void disperse (float (&v)[2][DelayLine::maxRun], int count) noexcept;
};

} // namespace halvex
