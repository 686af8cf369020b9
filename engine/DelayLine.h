#pragma once

#include <algorithm>
#include <vector>

namespace halvex
{

/** A power-of-two ring of floats with a linearly interpolated read.

    Every user reads all taps of a line for a sample before it writes that sample.
*/
struct DelayLine
{
    std::vector<float> buffer; // empty until allocated, then a power-of-two length
    int mask = 0;              // length - 1
    int writeIndex = 0;        // the slot the next write fills

    /** Replaces the buffer with the smallest power of two not below minimumLength (at least 1)
        of zeros. Allocates: never call it on the audio thread. */
    void allocate (int minimumLength);

    /** Zeroes every sample and restarts at slot 0. */
    void clear() noexcept;

    /** Reads delaySamples behind the write position (never less than 1 sample): a delay of 1
        returns the latest write, fractions interpolate between neighbours. */
    float read (float delaySamples) const noexcept
    {
        const float d = std::max (delaySamples, 1.0f);
        const float pos = (float) writeIndex - d;
        const int i = floorToInt (pos);
        const float frac = pos - (float) i;
        const float* data = buffer.data();
        const float a = data[i & mask];
        const float b = data[(i + 1) & mask];
        return a + (b - a) * frac;
    }

    void write (float x) noexcept
    {
        buffer[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    int getLength() const noexcept { return (int) buffer.size(); }

    /** floor() for the ring's range of positions, without a library call per read.
        Identical to std::floor for every |x| < 2^31. Engines that read many lines in one
        vectorisable loop use it to split positions exactly as read() does. */
    static int floorToInt (float x) noexcept
    {
        const int truncated = (int) x;
        return truncated - (x < (float) truncated ? 1 : 0);
    }
};

} // namespace halvex
