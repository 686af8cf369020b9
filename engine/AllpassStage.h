#pragma once

#include "DelayLine.h"

namespace halvex
{

/** Schroeder allpass, (g + z^-D) / (1 + g z^-D), built on its own delay line. */
struct AllpassStage
{
    DelayLine line;
    float gain = 0.5f; // every engine sets its own gains when it prepares

    float process (float x, float delaySamples) noexcept
    {
        const float v = line.read (delaySamples);
        const float w = x - gain * v;
        line.write (w);
        return gain * w + v;
    }

    /** process() over a run of samples in place (see DelayLine::safeRunLength). */
    void processRun (float* x, float delaySamples, int count) noexcept
    {
        float v[DelayLine::maxRun];
        line.readRun (line.writeIndex, delaySamples, v, count);
        finishRun (x, v, count);
    }

    /** As processRun(), with a delay per sample. */
    void processRun (float* x, const float* delaySamples, int count) noexcept
    {
        float v[DelayLine::maxRun];
        line.readRun (line.writeIndex, delaySamples, v, count);
        finishRun (x, v, count);
    }

private:
    void finishRun (float* x, const float* v, int count) noexcept
    {
        float w[DelayLine::maxRun];

        for (int n = 0; n < count; ++n)
        {
            w[n] = x[n] - gain * v[n];
            x[n] = gain * w[n] + v[n];
        }

        line.writeRun (w, count);
    }
};

} // namespace halvex
