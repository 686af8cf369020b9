#pragma once

namespace halvex
{

/** The interface through which the reverb core drives every engine.

    An engine renders a stereo wet signal. prepare() allocates and may only run while no
    processing happens; reset(), setParameters() and process() run on the audio thread and
    never allocate.
*/
class EngineBase
{
public:
    /** The core owns its engines through base-class pointers and deletes them through this. */
    virtual ~EngineBase() = 0;

    /** Sizes every buffer for the rate, loads the tuning, restarts the smoothing at size 1 and
        decay 2 and ends silent. */
    virtual void prepare (double sampleRate) = 0;

    /** Returns to silence: clears every line and filter state, keeps coefficients and sizes. */
    virtual void reset() = 0;

    /** Stores new targets only; they take effect, smoothed, in the following process() calls. */
    virtual void setParameters (float decaySeconds, float size) = 0;

    /** Overwrites numSamples samples of both outputs. numSamples <= 0 does nothing at all.
        Both inputs may point to the same buffer; outputs never alias inputs. */
    virtual void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples) = 0;

    /** True once one of the recursive states (a filter, damping or allpass state) has turned
        NaN or infinite, until reset(). Finite input near the float limit can overflow there;
        the loop limiter keeps the output finite, but such a state would quieten or silence the
        engine for good. Each process() call checks once, after its samples; this only reads the
        answer. */
    bool hasNonFiniteState() const noexcept { return nonFiniteState; }

protected:
    bool nonFiniteState = false;
};

inline EngineBase::~EngineBase() = default;

} // namespace halvex
