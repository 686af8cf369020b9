#pragma once

#include <cmath>

// The screen reads rings and a FIFO that the audio thread writes without any checks. A value
// that is not a number, infinite or absurdly large must never reach a path or a rectangle:
// JUCE's rasteriser converts coordinates to fixed-point integers and is not safe with them.
namespace display
{
    // Far beyond any real signal (+60 dBFS); larger values count as garbage.
    constexpr float maxPlausibleValue = 1000.0f;

    // Coordinates are kept within this many pixels of the origin (far off any screen).
    constexpr float maxCoordinate = 1.0e6f;

    inline float finiteOrZero (float value) noexcept
    {
        return std::isfinite (value) ? value : 0.0f;
    }

    // A ring sample or envelope level; garbage reads as silence, every trace's floor.
    inline float sanitiseLevel (float value) noexcept
    {
        return (std::isfinite (value) && std::abs (value) <= maxPlausibleValue) ? value : 0.0f;
    }

    inline float clampCoordinate (float value) noexcept
    {
        if (! std::isfinite (value))
            return 0.0f;
        return value < -maxCoordinate ? -maxCoordinate : (value > maxCoordinate ? maxCoordinate : value);
    }
}
