#include "InstructionSet.h"

#include <atomic>

namespace halvex
{

namespace
{
    bool detectAvx2() noexcept
    {
        __builtin_cpu_init(); // runs during static initialisation, possibly before libgcc's own
        return __builtin_cpu_supports ("avx2") != 0;
    }

    // Decided once at load time, so the audio thread only ever reads an atomic.
    const bool processorHasAvx2 = detectAvx2();
    std::atomic<InstructionSet> chosenSet { processorHasAvx2 ? InstructionSet::avx2 : InstructionSet::baseline };
}

InstructionSet getInstructionSet() noexcept
{
    return chosenSet.load (std::memory_order_relaxed);
}

bool setInstructionSet (InstructionSet set) noexcept
{
    if (set == InstructionSet::avx2 && ! processorHasAvx2)
        return false;

    chosenSet.store (set, std::memory_order_relaxed);
    return true;
}

} // namespace halvex
