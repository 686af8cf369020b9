#pragma once

#include "DelayLine.h"
#include "EngineBase.h"

#include <memory>

namespace halvex
{

/** Turns a stereo input into the stereo wet signal: pre-delay, the selected engine (crossfaded
    against the engines selected before while they ring out), a two-stage high-cut, a two-stage
    low-cut, mid/side width and a DC blocker.

    Call order: store the rate in sampleRate, setTargets(), prepare(); then per audio block
    setTargets() once and process() for sub-blocks of at most maxBlockSize samples.
*/
class ReverbCore
{
public:
    static constexpr int numEngines = 4;
    static constexpr int maxBlockSize = 256;

    enum Mode { room = 0, hall = 1, plate = 2, spring = 3 };

    /** Builds the four engines (no delay memory yet; prepare() before processing). */
    ReverbCore();
    ~ReverbCore();

    ReverbCore (const ReverbCore&) = delete;
    ReverbCore& operator= (const ReverbCore&) = delete;

    /** Takes the parameter values in their real units and converts them at the rate that
        sampleRate holds now. Mode rounds half away from zero and is held to 0..3; the high-cut
        is held at or below 0.45 x rate, the low-cut between 10 Hz and 0.45 x rate. */
    void setTargets (float modeValue, float decaySeconds, float preDelayMs, float size,
                     float highCutHz, float lowCutHz, float widthPercent) noexcept;

    /** Allocates and resets everything for the rate; the smoothed values jump to their targets
        and the selected engine starts at full gain. Not for the audio thread. */
    void prepare (double newSampleRate);

    /** Returns to silence: clears the engines, the pre-delay lines and the output filter states,
        and keeps the rate, the targets, the smoothed values and the engine gains. No allocation
        and no locks, so the audio thread may call it between blocks. */
    void reset() noexcept;

    /** Renders numSamples (0..maxBlockSize) wet samples, overwriting the outputs.
        Inputs and outputs must be distinct buffers. */
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept;

    /** True when an engine's recursive state or an output filter state has turned NaN or
        infinite, which finite input near the float limit can cause; reset() mends it. Cheap
        enough to ask after every block: the engines keep their answers. */
    bool hasNonFiniteState() const noexcept;

    // Public: the processor writes sampleRate before preparing, and the tests inspect the rest.
    float sampleRate = 48000.0f;
    int mode = plate;
    float decay = 2.0f;
    float preDelayTarget = 0.0f;      // samples
    float preDelayCurrent = 0.0f;     // samples
    float size = 1.0f;
    float highCutTarget = 12000.0f;
    float highCutCurrent = 12000.0f;
    float lowCutTarget = 20.0f;
    float lowCutCurrent = 20.0f;
    float widthTarget = 1.0f;
    float widthCurrent = 1.0f;
    float engineFadeCoef = 0.001f;
    float preDelaySmoothCoef = 0.001f;
    float dcBlockerR = 0.999f;
    float engineGain[numEngines] {};
    bool engineActive[numEngines] { true, true, true, true };
    float filterState[12] {};
    std::unique_ptr<EngineBase> engines[numEngines];
    DelayLine preDelay[2];
    float scratch[7][maxBlockSize] {};

private:
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept;

    /** The output filters, width and DC blocker for a block in which the corners and the
        width do not move. */
    void filterSettledBlock (const float* wetL, const float* wetR, float* outL, float* outR, int numSamples) noexcept;

    /** Trapezoidal one-pole gain G = g / (g + 1) for a corner, recomputed only when the corner
        moved since the last sample (the tangent is the costly part). */
    struct CornerGain
    {
        float lastCornerHz = -1.0f;
        float lastRate = 0.0f;
        float gain = 0.0f;

        float get (float cornerHz, float rate) noexcept;
    };

    CornerGain highCutGain, lowCutGain;
};

} // namespace halvex
