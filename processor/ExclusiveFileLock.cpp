#include "ExclusiveFileLock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::platform
{
ExclusiveFileLock::ExclusiveFileLock (const juce::File& lockFile, int maxWaitMs)
{
    // Never through a link (a dangling one would create a file elsewhere), without waiting on a
    // pipe or taking a terminal. Opened for writing: NFS grants an exclusive flock only then.
    const auto fd = ::open (lockFile.getFullPathName().toRawUTF8(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);

    if (fd < 0)
        return;

    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return;
    }

    // Another holder keeps it for well under a millisecond; short sleeps find it free soon.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxWaitMs);

    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            descriptor = fd;
            return;
        }

        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ::close (fd);
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    // Closing the only descriptor of this open file releases the lock.
    if (descriptor >= 0)
        ::close (descriptor);
}
}
