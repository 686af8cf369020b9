#include "ExclusiveFileLock.h"

#include <cerrno>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::platform
{
namespace
{
    // A holder keeps the lock for a millisecond or so; polling this often finds it free soon
    // after, and the turnstile keeps the holder from taking it again first.
    constexpr auto pollInterval = std::chrono::milliseconds (1);

    bool isHeldElsewhere (int error)
    {
        return error == EWOULDBLOCK || error == EINTR;
    }
}

ExclusiveFileLock::ExclusiveFileLock (const juce::File& lockFile, std::mutex& thisProcessLock,
                                      Clock::time_point deadline, const std::function<bool()>& stopWaiting)
    : processLock (thisProcessLock)
{
    const auto timeToStop = [&] { return Clock::now() >= deadline || (stopWaiting && stopWaiting()); };

    // Where the folder cannot be flocked exclusively (NFS grants that only on a file open for
    // writing), waiters do without the queue.
    auto turnstile = ::open (lockFile.getParentDirectory().getFullPathName().toRawUTF8(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);

    while (turnstile >= 0 && ::flock (turnstile, LOCK_EX | LOCK_NB) != 0)
    {
        if (! isHeldElsewhere (errno))
        {
            ::close (std::exchange (turnstile, -1));
            break;
        }

        if (timeToStop())
        {
            busy = true;
            ::close (turnstile);
            return;
        }

        std::this_thread::sleep_for (pollInterval);
    }

    while (! tryOnce (lockFile) && ! unusable)
    {
        if (timeToStop())
        {
            busy = true;
            break;
        }

        std::this_thread::sleep_for (pollInterval);
    }

    // Had or given up: the next waiter may queue.
    if (turnstile >= 0)
        ::close (turnstile);
}

bool ExclusiveFileLock::tryOnce (const juce::File& lockFile)
{
    // Another thread here tries or holds it: it is busy for this attempt.
    if (! processLock.try_lock())
        return false;

    // Never through a link (a dangling one would create a file elsewhere), without waiting on a
    // pipe or taking a terminal. Opened for writing: NFS grants an exclusive flock only then.
    const auto fd = ::open (lockFile.getFullPathName().toRawUTF8(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    struct stat info {};

    if (fd >= 0 && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            descriptor = fd;
            return true;
        }

        unusable = ! isHeldElsewhere (errno);
    }
    else
    {
        unusable = true;
    }

    // Closed while this thread alone has the file open here: as a record lock, a close would
    // drop every lock this process holds on it.
    if (fd >= 0)
        ::close (fd);

    processLock.unlock();
    return false;
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    // Closing the only descriptor of this open file releases the lock.
    if (descriptor >= 0)
    {
        ::close (descriptor);
        processLock.unlock();
    }
}
}
