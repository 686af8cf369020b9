#pragma once

#include <cmath>

namespace halvex
{

/** Size and decay glide toward their targets in steps taken once per 32-sample chunk, with a
    0.25 s time constant while the engine is called. Within a chunk both stay constant, so the
    loop gains (which need powers) are recomputed once per chunk only. */
struct SizeDecaySmoothing
{
    static constexpr int chunkLength = 32;

    float sizeCurrent = 1.0f;
    float sizeTarget = 1.0f;
    float decayCurrent = 2.0f;
    float decayTarget = 2.0f;
    float smoothCoef = 0.01f;

    /** Restarts at size 1 and decay 2, discarding every earlier target. */
    void prepare (float sampleRate) noexcept
    {
        sizeCurrent = sizeTarget = 1.0f;
        decayCurrent = decayTarget = 2.0f;
        smoothCoef = 1.0f - std::exp (-32.0f / (0.25f * sampleRate));
    }

    void setTargets (float decay, float size) noexcept
    {
        sizeTarget = size;
        decayTarget = decay;
    }

    /** One step, taken before each chunk (a short last chunk takes a full step too). */
    void step() noexcept
    {
        sizeCurrent += (sizeTarget - sizeCurrent) * smoothCoef;
        decayCurrent += (decayTarget - decayCurrent) * smoothCoef;
    }
};

} // namespace halvex
