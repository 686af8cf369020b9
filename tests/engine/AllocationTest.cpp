// Proves that processing never allocates: this file replaces the global allocation functions
// of the engine test executable with counting ones, armed only around the calls under test.
#include "EngineTestHelpers.h"
#include "ReverbCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Every replaced operator new reads this flag. Only the counter's constructor, stop() and
// destructor change it, so allocations made by gtest or by test code outside a counter's lifetime
// are not counted.
std::atomic<bool> countingArmed { false };
std::atomic<long> allocationCount { 0 };

// Serves both the scalar and array forms of operator new. It counts only while armed, then
// allocates with malloc so the replaced deletes can release with free. A zero-byte request asks
// malloc for one byte, so a null result always means failure, and failure throws bad_alloc as
// operator new must.
void* countedAllocate (std::size_t size)
{
    if (countingArmed.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

/** Counts the allocations made while it is alive. */
struct AllocationCounter
{
    // Zeroes the count before arming, so a counter measures only its own lifetime; two live
    // counters would share and reset the same count.
    AllocationCounter()
    {
        allocationCount = 0;
        countingArmed = true;
    }

    ~AllocationCounter() { countingArmed = false; }

    // Disarms before reading, so allocations after the measured calls, such as those made while
    // streaming an assertion message, are left out.
    long stop()
    {
        countingArmed = false;
        return allocationCount.load();
    }
};
}

// These replacements send every new and delete in the test executable through the counter,
// including those made inside the engines. Every delete form frees with std::free to match the
// malloc in countedAllocate.
void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

using namespace halvex;
using namespace halvex::test;

// Without this check, the zero counts below would also pass if the replacement operators were not
// in effect.
TEST (Allocation, CounterSeesAnAllocation)
{
    AllocationCounter counter;
    auto* p = new int (3);
    const long count = counter.stop();
    delete p;
    EXPECT_EQ (count, 1);
}

TEST (Allocation, EnginesDoNotAllocateAfterPrepare)
{
    const auto input = noise (4096);
    Stereo output (4096);

    for (const auto& kind : allEngineKinds())
    {
        auto engine = kind.make();
        engine->prepare (44100.0);

        AllocationCounter counter;
        size_t offset = 0;

        // The lengths include 0 and -4, which must pass without allocating, and 33 and 255, which
        // are not multiples of 32. The offset advances only by positive lengths, so the nine calls
        // use 684 of the 4096 samples.
        for (int n : { 1, 7, 32, 33, 256, 0, -4, 100, 255 })
        {
            // The parameters change on every call, so any smoothing or recomputation they cause
            // also runs while counting.
            engine->setParameters (0.5f + (float) offset * 0.001f, 0.5f + (float) (offset % 3));
            engine->process (input.left.data() + offset, input.right.data() + offset,
                             output.left.data() + offset, output.right.data() + offset, n);
            offset += (size_t) std::max (n, 0);
        }

        // reset() and the call after it are counted too.
        engine->reset();
        engine->process (input.left.data(), input.right.data(), output.left.data(), output.right.data(), 256);
        EXPECT_EQ (counter.stop(), 0) << kind.name;
    }
}

TEST (Allocation, CoreDoesNotAllocateAcrossModeSwitchesAndResets)
{
    ReverbCore core;
    core.setTargets (2.0f, 2.0f, 30.0f, 1.0f, 12000.0f, 20.0f, 100.0f);
    core.prepare (48000.0);
    const auto input = noise (300);
    Stereo output (300);

    AllocationCounter counter;

    for (int b = 0; b < 1200; ++b)
    {
        // The first target runs 0 to 3 in spans of 150 blocks, so each of the four values comes
        // round twice in 1200 blocks; the other targets change every block.
        const float mode = (float) ((b / 150) % 4);
        core.setTargets (mode, 0.3f + (float) (b % 50) * 0.2f, (float) (b % 200), 0.5f + (float) (b % 3) * 0.5f,
                         3000.0f + (float) b, 10.0f + (float) (b % 100), (float) (b % 200));
        // Every tenth block is empty and the block after it is the full 300 samples. The rest take
        // 1 to 256 samples; for example, b = 2 gives 1 + 74 = 75.
        const int n = b % 10 == 0 ? 0 : (b % 10 == 1 ? 300 : 1 + (b * 37) % 256);
        core.process (input.left.data(), input.right.data(), output.left.data(), output.right.data(), n);

        // Resets at blocks 299, 599, 899 and 1199, between the mode switches.
        if (b % 300 == 299)
            core.reset();
    }

    EXPECT_EQ (counter.stop(), 0);
}
