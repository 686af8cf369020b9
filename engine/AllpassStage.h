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
};

} // namespace halvex
