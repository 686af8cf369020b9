#pragma once

#include <cstdint>
#include <cstring>

namespace halvex
{

/** True when one of count samples is NaN or infinite. Tested on the bits: a sample whose
    exponent bits are all set carries into the top bit when one more exponent step is added.
    Integer arithmetic holds whatever the floating-point mode and vectorises. */
inline bool containsNonFinite (const float* samples, int count) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7f800000u, exponentStep = 0x00800000u;
    std::uint32_t found = 0;

    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found |= (bits & exponentBits) + exponentStep;
    }

    return (found & 0x80000000u) != 0;
}

} // namespace halvex
