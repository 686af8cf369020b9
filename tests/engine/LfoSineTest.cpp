// The engines' LFO sine against std::sin for every float phase that advancePhase() can leave:
// all of [0, 2 pi], cut into slices so that the slices run side by side.
#include "LfoSine.h"
#include "LoopShaping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace halvex;

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

float floatOf (std::uint32_t u)
{
    float x;
    std::memcpy (&x, &u, sizeof x);
    return x;
}

/** Distance in representable floats (both values finite). */
std::int64_t ulpDistance (float a, float b)
{
    auto ordered = [] (float x)
    {
        const auto u = (std::int64_t) bitsOf (x);
        return u >= 0x80000000LL ? 0x80000000LL - u : u;
    };

    const auto d = ordered (a) - ordered (b);
    return d < 0 ? -d : d;
}

constexpr int numSlices = 16;

class LfoSineSlice : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (LfoSineSlice, StaysWithinTwoUlpOfStdSin)
{
    // Bit patterns of non-negative floats grow with their values, so [0, 2 pi] is one
    // range of patterns. The sines go through lfoSines(), the vectorised form the engines use.
    const std::uint64_t last = bitsOf (twoPi);
    const std::uint64_t begin = last * (std::uint64_t) GetParam() / numSlices;
    const std::uint64_t end = (last + 1) * (std::uint64_t) (GetParam() + 1) / numSlices;

    constexpr int batch = 4096;
    std::vector<float> phase (batch), sine (batch);
    std::int64_t worst = 0;
    float worstPhase = 0.0f;

    for (std::uint64_t u = begin; u < end; u += batch)
    {
        const int count = (int) std::min<std::uint64_t> (batch, end - u);

        for (int n = 0; n < count; ++n)
            phase[(size_t) n] = floatOf ((std::uint32_t) (u + (std::uint64_t) n));

        lfoSines (phase.data(), sine.data(), count);

        for (int n = 0; n < count; ++n)
        {
            const auto d = ulpDistance (sine[(size_t) n], std::sin (phase[(size_t) n]));

            if (d > worst)
            {
                worst = d;
                worstPhase = phase[(size_t) n];
            }
        }
    }

    EXPECT_LE (worst, 2) << "at phase " << worstPhase;
}

INSTANTIATE_TEST_SUITE_P (EveryPhase, LfoSineSlice, ::testing::Range (0, numSlices));
