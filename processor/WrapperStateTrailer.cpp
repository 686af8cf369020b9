#include "WrapperStateTrailer.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace halvex::WrapperStateTrailer
{
namespace
{
    constexpr char marker[] = "JUCEPrivateData";
    constexpr size_t markerBytes = sizeof (marker) - 1;

    // Walks a value tree in the binary form ValueTree::writeToStream writes, consuming exactly
    // what ValueTree::readFromStream and var::readFromStream would, and fails where those would
    // read past the data, recurse deeper than maxTreeDepth or loop over counts the data cannot
    // hold.
    class TreeWalker
    {
    public:
        TreeWalker (const unsigned char* data, size_t size) : next (data), end (data + size) {}

        bool walkTree (int depth)
        {
            if (depth > maxTreeDepth || ! readName())
                return false;

            int numProperties = 0;
            if (! readCount (numProperties))
                return false;

            for (int i = 0; i < numProperties; ++i)
                if (! readName() || ! walkValue (depth))
                    return false;

            int numChildren = 0;
            if (! readCount (numChildren))
                return false;

            for (int i = 0; i < numChildren; ++i)
                if (! walkTree (depth + 1))
                    return false;

            return true;
        }

    private:
        const unsigned char* next;
        const unsigned char* const end;

        size_t remaining() const { return (size_t) (end - next); }

        bool skip (size_t bytes)
        {
            if (bytes > remaining())
                return false;
            next += bytes;
            return true;
        }

        // InputStream::readCompressedInt; negative numbers are never written for sizes or counts.
        bool readCompressedInt (int& value)
        {
            if (remaining() < 1)
                return false;

            const auto sizeByte = *next++;
            const size_t numBytes = sizeByte & 0x7f;

            if ((sizeByte & 0x80) != 0 || numBytes > 4 || numBytes > remaining())
                return false;

            uint32_t number = 0;
            for (size_t i = 0; i < numBytes; ++i)
                number |= (uint32_t) next[i] << (8 * i);
            next += numBytes;

            if (number > (uint32_t) std::numeric_limits<int>::max())
                return false;

            value = (int) number;
            return true;
        }

        // Each item counted takes at least one byte.
        bool readCount (int& count)
        {
            return readCompressedInt (count) && (size_t) count <= remaining();
        }

        // A tree type or property name: zero-terminated, not empty, UTF-8.
        bool readName()
        {
            const auto* terminator = static_cast<const unsigned char*> (std::memchr (next, 0, remaining()));

            if (terminator == nullptr || terminator == next)
                return false;

            const auto length = (int) (terminator - next);
            const auto valid = juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (next), length);
            next = terminator + 1;
            return valid;
        }

        bool walkValue (int depth)
        {
            int numBytes = 0;
            if (! readCompressedInt (numBytes))
                return false;

            if (numBytes == 0)
                return true;

            if (remaining() < 1)
                return false;

            const auto type = *next++;
            const auto payload = (size_t) numBytes - 1;

            switch (type)
            {
                case 1:  return skip (4);                   // int
                case 2:                                     // true
                case 3:  return true;                       // false
                case 4:                                     // double
                case 6:  return skip (8);                   // int64
                case 7:                                     // array
                {
                    int numElements = 0;
                    if (depth + 1 > maxTreeDepth || ! readCount (numElements))
                        return false;

                    for (int i = 0; i < numElements; ++i)
                        if (! walkValue (depth + 1))
                            return false;

                    return true;
                }
                default: return skip (payload);             // string, binary, others skipped
            }
        }
    };

    uint64_t readLittleEndian64 (const unsigned char* bytes)
    {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= (uint64_t) bytes[i] << (8 * i);
        return value;
    }
}

bool isSafeToRead (const void* block, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (block);
    constexpr size_t sizeField = sizeof (int64_t);

    if (size < markerBytes + sizeField || std::memcmp (bytes + size - markerBytes, marker, markerBytes) != 0)
        return true;

    const auto privateDataSize = readLittleEndian64 (bytes + size - markerBytes - sizeField);

    // Room for the leading zero, the size and the marker: the wrapper takes all three off.
    if (privateDataSize > maxPrivateDataBytes || privateDataSize + 2 * sizeField + markerBytes > size)
        return false;

    if (privateDataSize == 0)
        return true;

    TreeWalker walker (bytes + size - markerBytes - sizeField - privateDataSize, (size_t) privateDataSize);
    return walker.walkTree (0);
}
}
