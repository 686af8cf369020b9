#pragma once

namespace halvex
{

/** Soft limiter for signals entering a feedback loop.

    The input is held to [-3, 3] (NaN counts as 3), then shaped by x (27 + x^2) / (27 + 9 x^2):
    odd, monotonic, slope 1 at 0, reaching +-1 with zero slope at +-3. A runaway loop therefore
    stays bounded instead of blowing up.
*/
inline float saturateLoop (float x) noexcept
{
    x = x < 3.0f ? x : 3.0f; // NaN fails the test and becomes 3 too
    x = x > -3.0f ? x : -3.0f;
    const float x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

/** 2 pi as a float; LFO phases wrap once it is exceeded. */
constexpr float twoPi = 6.2831855f;

/** Steps an LFO phase and wraps it once when it passes 2 pi. */
inline void advancePhase (float& phase, float increment) noexcept
{
    phase = phase + increment;

    if (phase > twoPi)
        phase = phase - twoPi;
}

} // namespace halvex
