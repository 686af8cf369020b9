#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <mutex>

namespace halvex::platform
{
    // An exclusive lock that other processes respect, held while the object lives: flock on a
    // lock file of its own, never on the file it guards (which is replaced by renaming, so a
    // lock on it would stay with the old file). The lock file is created when missing and left
    // in place: removed, two holders could each lock a different one.
    //
    // Waiters queue at a turnstile first, a flock on the lock file's folder: a waiter holds it
    // until it has the lock, so a holder that wants the lock again right after releasing it
    // waits behind. Programs that only lock the lock file are still excluded, just not queued.
    //
    // The lock is also held in this process through the given mutex, taken only together with
    // the flock and never while waiting: where flock works as a per-process record lock (NFS),
    // it keeps this process's threads apart and no close of one drops another's lock.
    class ExclusiveFileLock
    {
    public:
        using Clock = std::chrono::steady_clock;

        // Tries until the lock is had, the deadline has passed or stopWaiting says so; it never
        // waits past the deadline. A lock file that cannot be opened as a regular file of its
        // own (a link, a folder, a pipe, no folder, no permission) is never had.
        ExclusiveFileLock (const juce::File& lockFile, std::mutex& thisProcessLock,
                           Clock::time_point deadline, const std::function<bool()>& stopWaiting = {});
        ~ExclusiveFileLock();

        bool isLocked() const noexcept { return descriptor >= 0; }

        // Not had only because someone else held it all the time: trying later may succeed.
        bool wasBusy() const noexcept { return busy; }

    private:
        bool tryOnce (const juce::File& lockFile);

        std::mutex& processLock;
        int descriptor = -1;
        bool busy = false, unusable = false;

        JUCE_DECLARE_NON_COPYABLE (ExclusiveFileLock)
    };
}
