/*
 * Counts heap allocations and lock calls made on a thread while a RealtimeSafetyCounter lives. The
 * global operator new family and malloc, calloc and realloc are replaced here. They get memory
 * from glibc's __libc_* entry points, or from posix_memalign for aligned forms, and they add to a
 * shared atomic total only while the calling thread's armed depth is above zero. The lock wrappers
 * count the same way, then forward to the next definition found with dlsym. A counter snapshots
 * both totals when it is built and reports the growth since then.
 */
#include "RealtimeSafetyCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Calling these glibc entry points instead of malloc keeps the replacement malloc below from
// calling itself.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
}

namespace
{
    // Plain thread-local flag in the executable: static TLS, reading it never allocates.
    thread_local int armedDepth = 0;
    // Shared by all threads, so a counter also sees counts from any other thread that is armed at
    // the same time; relaxed order is enough because only the totals are read.
    std::atomic<std::size_t> allocationCount { 0 };
    std::atomic<std::size_t> lockCount { 0 };

    // A thread with nothing armed pays only this branch, so the rest of the binary allocates as
    // usual.
    inline void noteAllocation() noexcept
    {
        if (armedDepth > 0)
            allocationCount.fetch_add (1, std::memory_order_relaxed);
    }

    inline void noteLock() noexcept
    {
        if (armedDepth > 0)
            lockCount.fetch_add (1, std::memory_order_relaxed);
    }

    // RTLD_NEXT skips this executable's own wrapper and returns the next definition of the name in
    // lookup order, normally the one in the C library.
    template <typename Function>
    Function nextSymbol (const char* name) noexcept
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    // A size of 0 is raised to 1 so that operator new still returns a distinct non-null pointer; a
    // failure throws bad_alloc, as the throwing forms require.
    void* allocate (std::size_t size)
    {
        noteAllocation();
        if (auto* p = __libc_malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    // posix_memalign rejects alignments below sizeof (void*), so smaller ones are raised; for
    // example, 4 becomes 8 on a 64-bit target. A nonzero return means failure.
    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        noteAllocation();
        const auto align = static_cast<std::size_t> (alignment);
        void* p = nullptr;
        if (posix_memalign (&p, align < sizeof (void*) ? sizeof (void*) : align, size == 0 ? 1 : size) == 0)
            return p;
        throw std::bad_alloc();
    }
}

// Both totals are read before the depth goes up, so the counter's own setup is not counted.
RealtimeSafetyCounter::RealtimeSafetyCounter()
    : allocationsAtStart (allocationCount.load()), locksAtStart (lockCount.load())
{
    ++armedDepth;
}

// The depth counts nesting, so destroying an inner counter leaves an outer one on the same thread
// still armed.
RealtimeSafetyCounter::~RealtimeSafetyCounter()
{
    --armedDepth;
}

// These are differences of the shared totals, so they keep growing after the counter is destroyed
// if other armed code runs.
std::size_t RealtimeSafetyCounter::allocations() const { return allocationCount.load() - allocationsAtStart; }
std::size_t RealtimeSafetyCounter::locks() const       { return lockCount.load() - locksAtStart; }

//==============================================================================
void* operator new (std::size_t size)                                        { return allocate (size); }
void* operator new[] (std::size_t size)                                      { return allocate (size); }
// The nothrow forms reuse the throwing path and turn its bad_alloc into nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept        { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept      { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)                    { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)                  { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }

// Every delete form frees with std::free, which fits because every new form above got its memory
// from __libc_malloc or posix_memalign; size and alignment arguments are ignored.
void operator delete (void* p) noexcept                                      { std::free (p); }
void operator delete[] (void* p) noexcept                                    { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                         { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                       { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept               { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept             { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                    { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                  { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept       { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept     { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept   { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

//==============================================================================
// JUCE's HeapBlock and C code allocate with malloc directly.
extern "C" void* malloc (std::size_t size)
{
    // Unlike allocate, this keeps malloc (0) exactly as glibc returns it.
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

// Counted on every call, whether it grows, shrinks or gets a null pointer.
extern "C" void* realloc (void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

//==============================================================================
// The real functions are looked up on first use; no function-local statics here, since their
// guards could themselves lock.
#define HALVEX_FORWARD_LOCK(name, Argument)                                                   \
    extern "C" int name (Argument* object)                                                    \
    {                                                                                         \
        using Function = int (*) (Argument*);                                                 \
        static std::atomic<Function> real { nullptr };                                        \
        auto function = real.load (std::memory_order_relaxed);                                \
        if (function == nullptr)                                                              \
        {                                                                                     \
            function = nextSymbol<Function> (#name);                                          \
            real.store (function, std::memory_order_relaxed);                                 \
        }                                                                                     \
        noteLock();                                                                           \
        return function (object);                                                             \
    }

// Each wrapper caches the real function in a constant-initialised atomic, which needs no guard;
// two threads racing on the first call store the same pointer. A trylock that fails still counts
// as a lock call.
HALVEX_FORWARD_LOCK (pthread_mutex_lock, pthread_mutex_t)
HALVEX_FORWARD_LOCK (pthread_mutex_trylock, pthread_mutex_t)
HALVEX_FORWARD_LOCK (pthread_rwlock_rdlock, pthread_rwlock_t)
HALVEX_FORWARD_LOCK (pthread_rwlock_wrlock, pthread_rwlock_t)
HALVEX_FORWARD_LOCK (sem_wait, sem_t)
