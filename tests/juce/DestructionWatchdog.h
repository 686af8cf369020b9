#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Runs work on the calling thread while a watchdog waits for no longer than the bound. Work
// that overruns (or never returns) ends the test process with a failure, as a host would hang
// there; nothing measures time inside the bound.
template <typename Work>
void finishWithinOrDie (Work&& work, int boundMs, const std::string& what)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (! finished.wait_for (lock, std::chrono::milliseconds (boundMs), [&] { return done; }))
        {
            std::fprintf (stderr, "FAILED: %s took longer than %d ms\n", what.c_str(), boundMs);
            std::fflush (nullptr);
            std::_Exit (1);
        }
    });

    // An exception leaves the work early: it goes on to the test once the watchdog is gone.
    std::exception_ptr failure;

    try
    {
        work();
    }
    catch (...)
    {
        failure = std::current_exception();
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        done = true;
    }

    finished.notify_one();
    watchdog.join();

    if (failure != nullptr)
        std::rethrow_exception (failure);
}

// Destroys an object on the calling thread within the bound, or ends the test process.
template <typename Object>
void destroyWithinOrDie (std::unique_ptr<Object> victim, int boundMs, const char* what)
{
    finishWithinOrDie ([&victim] { victim.reset(); }, boundMs, std::string ("destroying ") + what);
}
