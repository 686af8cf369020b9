#pragma once

namespace halvex
{

/** Coefficient and state of a one-pole low-pass: state = coef * state + (1 - coef) * input.
    Each engine writes the update in its own term order, so this holds data only. */
struct DampingState
{
    float coef = 0.0f;
    float state = 0.0f;
};

} // namespace halvex
