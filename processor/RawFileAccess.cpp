#include "RawFileAccess.h"

#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::platform
{
bool isValidUtf8 (const char* bytes, size_t numBytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + numBytes;

    while (p < end)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        int extra = 0;
        unsigned char low = 0x80, high = 0xbf;  // range of the first continuation byte

        if      (lead >= 0xc2 && lead <= 0xdf) extra = 1;
        else if (lead == 0xe0)                 { extra = 2; low = 0xa0; }
        else if (lead == 0xed)                 { extra = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) extra = 2;
        else if (lead == 0xf0)                 { extra = 3; low = 0x90; }
        else if (lead == 0xf4)                 { extra = 3; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3) extra = 3;
        else                                   return false;

        if (end - p < extra || *p < low || *p > high)
            return false;

        for (int i = 1; i < extra; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += extra;
    }

    return true;
}

bool readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& content)
{
    content.reset();

    // Opened without waiting, so a pipe cannot block, and checked on the open file itself.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return false;

    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (std::uintmax_t) info.st_size <= maxBytes;

    if (ok)
    {
        // Read to the end (the file may have changed size since), one byte beyond the limit.
        content.setSize ((size_t) info.st_size + 1);
        size_t total = 0;

        for (;;)
        {
            if (total == content.getSize())
                content.setSize (juce::jmin (maxBytes + 1, total * 2 + 1));

            const auto n = ::read (fd, static_cast<char*> (content.getData()) + total, content.getSize() - total);

            if (n <= 0)
            {
                ok = n == 0;
                break;
            }

            total += (size_t) n;

            if (total > maxBytes)
            {
                ok = false;
                break;
            }
        }

        content.setSize (ok ? total : 0);
    }

    ::close (fd);
    return ok;
}

juce::String textFromBytes (const juce::MemoryBlock& bytes)
{
    const auto size = bytes.getSize();

    // Every text read here is bounded far below this; a larger one is none of ours.
    if (size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return {};

    // After a UTF-8 mark JUCE reads the first character before it compares with the end, which
    // lies right there when the mark is all there is.
    if (size == 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes.getData()))
        return {};

    return juce::String::createStringFromData (bytes.getData(), (int) size);
}

std::vector<juce::File> listFilesInFolder (const juce::File& folder)
{
    namespace fs = std::filesystem;

    std::vector<juce::File> files;
    std::error_code error;
    const auto folderPath = juce::File::addTrailingSeparator (folder.getFullPathName());

    for (fs::directory_iterator it (fs::path (folderPath.toStdString()), error), end; ! error && it != end; it.increment (error))
    {
        // Raw bytes: the name is checked before anything decodes it.
        const auto name = it->path().filename().native();

        if (! isValidUtf8 (name.data(), name.size()))
            continue;

        std::error_code typeError;
        if (it->is_directory (typeError))
            continue;

        // Joined as JUCE's iterator joins them: a name beginning with "~" stays in the folder.
        files.push_back (juce::File::createFileWithoutCheckingPath (folderPath + juce::String::fromUTF8 (name.data(), (int) name.size())));
    }

    return files;
}
}
