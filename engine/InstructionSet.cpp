#include "InstructionSet.h"

#include <atomic>

namespace halvex
{

namespace
{
    bool hasAvx2() noexcept
    {
        return __builtin_cpu_supports ("avx2");
    }

    std::atomic<InstructionSet>& chosenSet() noexcept
    {
        static std::atomic<InstructionSet> set { hasAvx2() ? InstructionSet::avx2 : InstructionSet::baseline };
        return set;
    }
}

InstructionSet getInstructionSet() noexcept
{
    return chosenSet().load (std::memory_order_relaxed);
}

bool setInstructionSet (InstructionSet set) noexcept
{
    if (set == InstructionSet::avx2 && ! hasAvx2())
        return false;

    chosenSet().store (set, std::memory_order_relaxed);
    return true;
}

} // namespace halvex
