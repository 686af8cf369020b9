#pragma once

namespace halvex
{

/** sin(x) for LFO phases in [0, 2 pi], the range advancePhase() keeps.

    Within 2 ulp of std::sin over that whole range (a test checks every float in it; against
    glibc the largest difference is 1 ulp), and
    written without branches or library calls so that a loop over many phases vectorises:
    the engines take their LFO sines several at a time instead of one library call each.

    The phase is reduced to r in about [-pi/4, pi/4] around the nearest multiple q of pi/2
    with a four-part pi/2. The first two products and differences are exact; the rounding of
    the third subtraction is carried as a correction term, so even phases next to pi and 2 pi,
    where the sine is tiny, come out at full precision. Then a sine or cosine polynomial of r
    according to q. Every operation rounds as written (no fused multiply-adds), so any
    instruction set gives the same bits.
*/
inline float lfoSine (float x) noexcept
{
    constexpr float twoOverPi = 0.63661975f;
    constexpr float piOver2Part1 = 1.5703125f;              // 8 significant bits
    constexpr float piOver2Part2 = 4.837512969970703125e-4f; // 12 bits
    constexpr float piOver2Part3 = 7.54978373151971e-8f;     // 20 bits
    constexpr float piOver2Part4 = 6.223371969669989e-14f;

    const int q = (int) (x * twoOverPi + 0.5f); // x >= 0: truncation rounds to nearest
    const float fq = (float) q;

    // x - q pi/2 as hi + lo: the first two steps are exact, the third is an exact two-sum.
    const float exact = (x - fq * piOver2Part1) - fq * piOver2Part2;
    const float third = fq * piOver2Part3;
    const float hi = exact - third;
    const float back = hi - exact;
    const float lo = ((exact - (hi - back)) + (-third - back)) - fq * piOver2Part4;

    const float z = hi * hi;
    const float sine = hi + (((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * hi + lo);
    const float cosine = 1.0f - 0.5f * z
                         + (((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - hi * lo);

    const float value = (q & 1) != 0 ? cosine : sine;
    return (q & 2) != 0 ? -value : value;
}

/** out[n] = lfoSine (phase[n]) for a whole run. */
inline void lfoSines (const float* phase, float* out, int count) noexcept
{
    for (int n = 0; n < count; ++n)
        out[n] = lfoSine (phase[n]);
}

} // namespace halvex
