#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

// Destroys an object on the calling thread while a watchdog waits for no longer than the
// bound. A destruction that overruns ends the test process with a failure, as a host would
// hang there; nothing measures time inside the bound.
template <typename Object>
void destroyWithinOrDie (std::unique_ptr<Object> victim, int boundMs, const char* what)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (! finished.wait_for (lock, std::chrono::milliseconds (boundMs), [&] { return done; }))
        {
            std::fprintf (stderr, "FAILED: destroying %s took longer than %d ms\n", what, boundMs);
            std::fflush (nullptr);
            std::_Exit (1);
        }
    });

    victim.reset();

    {
        const std::lock_guard<std::mutex> lock (mutex);
        done = true;
    }

    finished.notify_one();
    watchdog.join();
}
