#pragma once

#include "AllpassStage.h"
#include "DampingState.h"
#include "DelayLine.h"
#include "EngineBase.h"
#include "SizeDecaySmoothing.h"

namespace halvex
{

/** The tuning column of one feedback-delay-network variant: 34 floats. */
struct FdnTuning
{
    float lineDelayMs[8] {};      // base delay of each network line
    float dampingHz = 5000.0f;    // corner of the line damping
    float modDepthMs = 0.1f;      // LFO depth of the line delays
    float outputGain = 0.5f;
    float earlyLevel = 0.5f;      // level of the early reflections
    float earlyTapLeftMs[6] {};
    float earlyTapRightMs[6] {};
    float earlyTapGain[6] {};     // gain of tap k on both sides
    float inputAllpassMs[4] {};   // left chain; the right chain takes 1.13 times

    /** Variant 0 is the small room, any other value the hall. */
    static FdnTuning forVariant (int variant) noexcept;
};

static_assert (sizeof (FdnTuning) == 34 * sizeof (float), "the tuning record is 34 floats");

/** Stereo reverb of the ROOM and HALL modes: six-tap early reflections per side plus eight
    modulated, damped lines mixed by an 8-point Walsh-Hadamard transform, fed through four
    input allpasses per side. */
class FdnEngine final : public EngineBase
{
public:
    explicit FdnEngine (int variantToUse);

    void prepare (double sampleRate) override;
    void reset() override;
    void setParameters (float decaySeconds, float size) override;
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;

    /** Loop gain of each line from the current size and decay, capped at 0.9995. */
    void updateFeedbackGains() noexcept;

    static constexpr int numLines = 8;
    static constexpr int numEarlyTaps = 6;
    static constexpr int numInputAllpasses = 4;

    // Public so the tests can check tuning, gains and line lengths directly.
    int variant;
    float sampleRate = 48000.0f;
    FdnTuning tuning;
    float feedbackGain[numLines] {};
    float lfoPhase[numLines] {};
    float lfoIncrement[numLines] {};
    SizeDecaySmoothing smoothing;
    DelayLine lines[numLines];
    DampingState damping[numLines];
    AllpassStage inputAllpass[2][numInputAllpasses];
    DelayLine earlyLines[2];

private:
    /** Whether a recursive state that the input reaches before the loop limiter, or a damping
        state, is NaN or infinite, given that the last process() call wrote written samples. */
    bool anyStateNonFinite (int written) const noexcept;

    /** The per-sample steps for a run of samples within one chunk; the run is short enough
        that none of its reads sees one of its own writes. Runs the build that
        getInstructionSet() names, the steps being runSteps(). */
    void processRun (const float* inL, const float* inR, float* outL, float* outR, int count,
                     const float (&earlyDelay)[2][numEarlyTaps], const float* lineDelay, float modDepth) noexcept;

    void runSteps (const float* inL, const float* inR, float* outL, float* outR, int count,
                   const float (&earlyDelay)[2][numEarlyTaps], const float* lineDelay, float modDepth) noexcept;
};

} // namespace halvex
