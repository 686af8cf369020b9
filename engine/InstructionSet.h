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

/** Marks the AVX2 build of an inner loop; its body is written once and forced inline. */
#define HALVEX_AVX2_TARGET __attribute__ ((target ("avx2")))
#define HALVEX_FORCE_INLINE inline __attribute__ ((always_inline))
