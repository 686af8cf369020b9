#include "RegularFileText.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace halvex
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    namespace
    {
        bool isRegularFileOfAtMost (const struct stat& info, size_t maxBytes)
        {
            return S_ISREG (info.st_mode) && info.st_size >= 0 && static_cast<unsigned long long> (info.st_size) <= maxBytes;
        }

        struct ScopedDescriptor
        {
            explicit ScopedDescriptor (int d) : descriptor (d) {}
            ~ScopedDescriptor() { if (descriptor >= 0) ::close (descriptor); }

            ScopedDescriptor (const ScopedDescriptor&) = delete;
            ScopedDescriptor& operator= (const ScopedDescriptor&) = delete;

            const int descriptor;
        };
    }

    juce::String readRegularFileText (const juce::File& file, size_t maxBytes)
    {
        const auto path = file.getFullPathName();

        if (path.isEmpty())
            return {};

        // stat first, so that a pipe is never opened (opening one waits for a writer); the opened
        // descriptor is checked again, as the path may have been replaced in between, and opening
        // without blocking keeps a pipe put there meanwhile from holding this up.
        struct stat info {};

        if (::stat (path.toRawUTF8(), &info) != 0 || ! isRegularFileOfAtMost (info, maxBytes))
            return {};

        const ScopedDescriptor opened (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));

        if (opened.descriptor < 0 || ::fstat (opened.descriptor, &info) != 0 || ! isRegularFileOfAtMost (info, maxBytes))
            return {};

        // Room for one byte more than the file holds: reading that byte means it grew meanwhile,
        // and the text read would be a part of it.
        const auto expected = static_cast<size_t> (info.st_size);
        juce::HeapBlock<char> bytes (expected + 1);
        size_t size = 0;

        while (size <= expected)
        {
            const auto got = ::read (opened.descriptor, bytes.get() + size, expected + 1 - size);

            if (got == 0)
                break;

            if (got < 0)
            {
                if (errno == EINTR)
                    continue;

                return {};
            }

            size += static_cast<size_t> (got);
        }

        if (size > expected)
            return {};

        return juce::String::createStringFromData (bytes.get(), static_cast<int> (size));
    }
   #else
    juce::String readRegularFileText (const juce::File& file, size_t maxBytes)
    {
        if (! file.existsAsFile() || file.getSize() > static_cast<juce::int64> (maxBytes))
            return {};

        juce::FileInputStream in (file);

        if (! in.openedOk())
            return {};

        juce::MemoryBlock bytes (maxBytes + 1);
        const auto size = in.read (bytes.getData(), static_cast<int> (maxBytes + 1));

        if (size < 0 || static_cast<size_t> (size) > maxBytes)
            return {};

        return juce::String::createStringFromData (bytes.getData(), size);
    }
   #endif
}
