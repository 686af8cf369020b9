/*
 * Sizes and zeroes the ring buffer of DelayLine; allocate() rounds the length up to a power of two
 * so that indices wrap by masking.
 */
#include "DelayLine.h"

namespace halvex
{

void DelayLine::allocate (int minimumLength)
{
    int length = 1;

    while (length < minimumLength)
        length *= 2;

    buffer.assign ((size_t) length, 0.0f);
    // Example: minimumLength 100 gives length 128 and mask 127; zero or negative minimumLength
    // gives length 1 and mask 0.
    mask = length - 1;
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

} // namespace halvex
