#pragma once

// Sanitizer builds leave the counter out: guard every test that uses it with
// #if HALVEX_REALTIME_COUNTING.
#if ! HALVEX_REALTIME_COUNTING
 #error "RealtimeSafetyCounter is not part of sanitizer builds"
#endif

#include <cstddef>

// Counts heap allocations and lock acquisitions made on the calling thread while an instance
// lives. This test binary replaces the global operator new family and interposes malloc, calloc,
// realloc and the pthread lock calls; they only count while a counter is armed on the same
// thread, so every other test in the binary runs as usual.
class RealtimeSafetyCounter
{
public:
    RealtimeSafetyCounter();
    ~RealtimeSafetyCounter();

    RealtimeSafetyCounter (const RealtimeSafetyCounter&) = delete;
    RealtimeSafetyCounter& operator= (const RealtimeSafetyCounter&) = delete;

    std::size_t allocations() const;
    std::size_t locks() const;

private:
    std::size_t allocationsAtStart, locksAtStart;
};
