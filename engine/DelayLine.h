#pragma once

#include "NonFiniteScan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

    /** True when one of the latest count writes (the whole line, when count exceeds its
        length) is NaN or infinite. */
    bool latestWritesContainNonFinite (int count) const noexcept
    {
        const int length = getLength();
        count = std::max (0, std::min (count, length));
        const int start = (writeIndex - count) & mask;
        const int beforeWrap = std::min (count, length - start);
        const float* data = buffer.data();
        return containsNonFinite (data + start, beforeWrap) || containsNonFinite (data, count - beforeWrap);
    }

    //==============================================================================
    // Runs: the engines process up to maxRun samples stage by stage instead of sample by
    // sample, which lets the compiler vectorise the position arithmetic. A run gives exactly
    // the values of the sample-by-sample order as long as no read of the run can see a write
    // of the same run; safeRunLength() says how long a run may be for that to hold.

    static constexpr int maxRun = 32;

    /** The longest run (1..maxRun) for reads with delays in [minDelay, maxDelay]: every read
        then touches only samples older than the run, and none old enough to have been
        overwritten by it. The margins cover the rounding of the read position. A run of 1 is
        the plain sample-by-sample order and is always safe. */
    int safeRunLength (float minDelay, float maxDelay) const noexcept
    {
        const float longest = std::max (maxDelay, 1.0f) + 3.0f;
        const float shortest = std::max (minDelay, 1.0f) - 3.0f;
        const float room = std::min (shortest, (float) getLength() - longest - 1.0f);
        return room >= (float) maxRun ? maxRun : (room < 1.0f ? 1 : (int) room);
    }

    /** out[n] = the value read() gives at this delay when the write index is firstWriteIndex + n. */
    void readRun (int firstWriteIndex, float delaySamples, float* out, int count) const noexcept
    {
        if (count <= 0)
            return;

        const float d = std::max (delaySamples, 1.0f);
        const int w = firstWriteIndex & mask;

        // Usually the positions w + n - d of the run lie in one binade of floats, all of one
        // sign: there each rounds exactly as the first one plus n (n is a whole multiple of
        // their spacing), so they share one fraction and their whole parts run consecutively.
        // Then only the first position needs working out.
        if (w + count - 1 <= mask)
        {
            const float firstPosition = (float) w - d;

            if (inOneBinade (firstPosition, (float) (w + count - 1) - d))
            {
                const int first = floorToInt (firstPosition);
                const float frac = firstPosition - (float) first;
                const int start = first & mask;

                if (start + count <= mask)
                {
                    const float* a = buffer.data() + start;
                    const float* b = a + 1;

                    for (int n = 0; n < count; ++n)
                        out[n] = a[n] + (b[n] - a[n]) * frac;

                    return;
                }
            }
        }

        float delays[maxRun];

        for (int n = 0; n < count; ++n)
            delays[n] = d;

        readRun (firstWriteIndex, delays, out, count);
    }

    /** As readRun(), with a delay per sample. */
    void readRun (int firstWriteIndex, const float* delaySamples, float* out, int count) const noexcept
    {
        if (count <= 0)
            return;

        int index[maxRun];
        float frac[maxRun];

        for (int n = 0; n < count; ++n)
        {
            const float pos = (float) ((firstWriteIndex + n) & mask) - std::max (delaySamples[n], 1.0f);
            index[n] = floorToInt (pos);
            frac[n] = pos - (float) index[n];
        }

        // Usually the run's positions are consecutive and do not wrap: then the neighbours
        // are plain contiguous loads instead of a gather.
        const float* data = buffer.data();
        const int first = index[0];
        int stray = 0; // non-zero when some position is not first + n

        for (int n = 0; n < count; ++n)
            stray |= (index[n] - n) ^ first;

        const int start = first & mask;

        if (stray == 0 && start + count <= mask)
        {
            const float* a = data + start;
            const float* b = data + start + 1;

            for (int n = 0; n < count; ++n)
                out[n] = a[n] + (b[n] - a[n]) * frac[n];

            return;
        }

        float a[maxRun], b[maxRun];

        for (int n = 0; n < count; ++n)
        {
            a[n] = data[index[n] & mask];
            b[n] = data[(index[n] + 1) & mask];
        }

        for (int n = 0; n < count; ++n)
            out[n] = a[n] + (b[n] - a[n]) * frac[n];
    }

    /** sum[n] += gain * (the value readRun() gives). */
    void accumulateRun (int firstWriteIndex, float delaySamples, float gain, float* sum, int count) const noexcept
    {
        float value[maxRun];
        readRun (firstWriteIndex, delaySamples, value, count);

        for (int n = 0; n < count; ++n)
            sum[n] += gain * value[n];
    }

    void writeRun (const float* x, int count) noexcept
    {
        float* data = buffer.data();

        if (count <= mask + 1)
        {
            // At most one wrap: two straight copies.
            const int beforeWrap = std::min (count, mask + 1 - writeIndex);
            std::copy (x, x + beforeWrap, data + writeIndex);
            std::copy (x + beforeWrap, x + count, data);
        }
        else
        {
            for (int n = 0; n < count; ++n)
                data[(writeIndex + n) & mask] = x[n];
        }

        writeIndex = (writeIndex + count) & mask;
    }

    /** Both finite and non-zero, of one sign and with one exponent. */
    static bool inOneBinade (float x, float y) noexcept
    {
        std::uint32_t bx, by;
        std::memcpy (&bx, &x, sizeof bx);
        std::memcpy (&by, &y, sizeof by);
        const std::uint32_t exponent = (bx >> 23) & 0xff;
        return (bx >> 23) == (by >> 23) && exponent != 0 && exponent != 0xff;
    }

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
