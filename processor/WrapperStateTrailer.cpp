#include "WrapperStateTrailer.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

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

        // The root's type, its properties (each name with its value's bytes as written, the
        // byte count included) and whether it has children. Only for a tree walkTree accepts.
        struct TopLevel
        {
            std::string type;
            std::vector<std::pair<std::string, std::string>> properties;
            bool hasChildren = false;
        };

        TopLevel readTopLevel()
        {
            TopLevel top;
            int numProperties = 0, numChildren = 0;
            readName (&top.type);
            readCount (numProperties);

            for (int i = 0; i < numProperties; ++i)
            {
                std::string name;
                readName (&name);
                const auto* valueStart = next;
                walkValue (0);
                top.properties.emplace_back (std::move (name), std::string (valueStart, next));
            }

            top.hasChildren = readCount (numChildren) && numChildren > 0;
            return top;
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
        bool readName (std::string* name = nullptr)
        {
            const auto* terminator = static_cast<const unsigned char*> (std::memchr (next, 0, remaining()));

            if (terminator == nullptr || terminator == next)
                return false;

            const auto length = (int) (terminator - next);
            const auto valid = juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (next), length);

            if (name != nullptr)
                name->assign (reinterpret_cast<const char*> (next), (size_t) length);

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

namespace
{
    constexpr size_t sizeField = sizeof (int64_t);

    bool endsWithMarker (const unsigned char* bytes, size_t size)
    {
        return size >= markerBytes + sizeField && std::memcmp (bytes + size - markerBytes, marker, markerBytes) == 0;
    }

    uint64_t declaredPrivateDataSize (const unsigned char* bytes, size_t size)
    {
        return readLittleEndian64 (bytes + size - markerBytes - sizeField);
    }

    // The offset of the private data of a block that ends with the marker and declares this size.
    size_t privateDataOffset (size_t size, uint64_t privateDataSize)
    {
        return size - markerBytes - sizeField - (size_t) privateDataSize;
    }

    void appendCompressedCount (std::vector<char>& out, size_t count)
    {
        // OutputStream::writeCompressedInt for the small counts written here.
        jassert (count < 256);
        out.push_back (count == 0 ? 0 : 1);
        if (count > 0)
            out.push_back ((char) count);
    }

    void appendLittleEndian64 (std::vector<char>& out, uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            out.push_back ((char) ((value >> (8 * i)) & 0xff));
    }
}

bool isSafeToRead (const void* block, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (block);

    if (! endsWithMarker (bytes, size))
        return true;

    const auto privateDataSize = declaredPrivateDataSize (bytes, size);

    // Room for the leading zero, the size and the marker: the wrapper takes all three off.
    if (privateDataSize > maxPrivateDataBytes || privateDataSize + 2 * sizeField + markerBytes > size)
        return false;

    if (privateDataSize == 0)
        return true;

    TreeWalker walker (bytes + privateDataOffset (size, privateDataSize), (size_t) privateDataSize);
    return walker.walkTree (0);
}

void leaveOutUnknownNames (std::vector<char>& block)
{
    static const std::string wrapperType = "JUCEPrivateData", bypassName = "Bypass";

    const auto* bytes = reinterpret_cast<const unsigned char*> (block.data());
    const auto size = block.size();

    if (! isSafeToRead (bytes, size) || ! endsWithMarker (bytes, size))
        return;

    const auto privateDataSize = declaredPrivateDataSize (bytes, size);

    if (privateDataSize == 0)
        return;

    const auto offset = privateDataOffset (size, privateDataSize);
    const auto top = TreeWalker (bytes + offset, (size_t) privateDataSize).readTopLevel();

    const auto isBypass = [] (const auto& property) { return property.first == bypassName; };

    if (top.type == wrapperType && ! top.hasChildren && std::all_of (top.properties.begin(), top.properties.end(), isBypass))
        return;

    // The tree as the wrapper's reader would take it, less every other name: its last "Bypass"
    // wins, as later properties of one name replace earlier ones there.
    std::vector<char> tree;

    if (top.type == wrapperType)
    {
        tree.insert (tree.end(), wrapperType.begin(), wrapperType.end());
        tree.push_back (0);

        const auto bypass = std::find_if (top.properties.rbegin(), top.properties.rend(), isBypass);
        appendCompressedCount (tree, bypass != top.properties.rend() ? 1 : 0);

        if (bypass != top.properties.rend())
        {
            tree.insert (tree.end(), bypassName.begin(), bypassName.end());
            tree.push_back (0);
            tree.insert (tree.end(), bypass->second.begin(), bypass->second.end());
        }

        appendCompressedCount (tree, 0);
    }

    block.resize (offset);
    block.insert (block.end(), tree.begin(), tree.end());
    appendLittleEndian64 (block, tree.size());
    block.insert (block.end(), marker, marker + markerBytes);
}
}
