#pragma once

namespace halvex
{

/** Which build of the engines' inner loops runs.

    The loops are compiled twice: for the x86-64 baseline (SSE2), which every 64-bit x86
    processor has, and for AVX2, whose wider vectors do more samples or lines at once. Both
    builds perform the same operations on every value in the same order and use no fused
    multiply-adds, so their outputs are identical to the bit.
*/
enum class InstructionSet
{
    baseline,
    avx2
};

/** The build in use: AVX2 when the processor has it, unless setInstructionSet() chose. */
InstructionSet getInstructionSet() noexcept;

/** Chooses a build (tests compare them). Returns false, changing nothing, when the processor
    lacks the instruction set. Not for use while audio is processed. */
bool setInstructionSet (InstructionSet set) noexcept;

} // namespace halvex

/** Forces a function (or, after a lambda's parameter list, a lambda) inline into its caller,
    so that it is compiled for the caller's instruction set. */
#define HALVEX_FORCE_INLINE inline __attribute__ ((always_inline))
#define HALVEX_INLINE_LAMBDA __attribute__ ((always_inline))

namespace halvex
{

namespace detail
{
    template <typename Body>
    __attribute__ ((noinline)) void runBaselineBuild (const Body& body) noexcept
    {
        body();
    }

    template <typename Body>
    __attribute__ ((noinline, target ("avx2"))) void runAvx2Build (const Body& body) noexcept
    {
        body();
    }
}

/** Runs body, a lambda marked HALVEX_INLINE_LAMBDA whose callees are forced inline too, in the
    build that getInstructionSet() names: the body is written once and compiled for both. */
template <typename Body>
inline void runInChosenBuild (const Body& body) noexcept
{
    if (getInstructionSet() == InstructionSet::avx2)
        detail::runAvx2Build (body);
    else
        detail::runBaselineBuild (body);
}

} // namespace halvex
