#pragma once

#include <juce_core/juce_core.h>

namespace halvex::platform
{
    // An exclusive lock that other processes respect, held while the object lives: flock on a
    // lock file of its own, never on the file it guards (which is replaced by renaming, so a
    // lock on it would stay with the old file). The lock file is created when missing and left
    // in place: removed, two holders could each lock a different one. As flock locks belong to
    // an open file, two objects in one process exclude each other too.
    class ExclusiveFileLock
    {
    public:
        // Tries until the lock is had or maxWaitMs have passed; it never waits longer. A lock
        // file that cannot be opened as a regular file of its own (a link, a folder, a pipe, no
        // permission) is never had.
        ExclusiveFileLock (const juce::File& lockFile, int maxWaitMs);
        ~ExclusiveFileLock();

        bool isLocked() const noexcept { return descriptor >= 0; }

    private:
        int descriptor = -1;

        JUCE_DECLARE_NON_COPYABLE (ExclusiveFileLock)
    };
}
