#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace halvex
{
    // The names a document format uses: an element's tag, the attributes it may carry and the
    // elements it may hold. Everything else is left out of the tree the reader builds, as if the
    // document did not hold it (an element with everything inside it): each element tag and
    // attribute name in a juce::XmlElement is interned in JUCE's global string pool, a sorted
    // array that shifts for every new name and forgets unused ones only now and then, so names
    // taken from a document would make reading cost the square of their number, across
    // documents too. Only names listed here reach the pool.
    struct XmlNames
    {
        std::string tag;
        std::vector<std::string> attributes;
        std::vector<XmlNames> children;
    };

    // Reads XML that may come from anyone (preset files, a host's saved state) into the same
    // juce::XmlElement tree that JUCE's own reader builds from valid text. JUCE's reader is not
    // made for such text (it recurses once per nesting level and per entity, and can loop for
    // ever), so the text is parsed by libexpat, which neither recurses nor expands more than the
    // five predefined entities here: a document type declaration is refused.
    //
    // As JUCE's reader does, it reads the first element and ignores whatever follows it, drops
    // text that is only white space, keeps each CDATA section as a text element of its own and
    // keeps white space inside attribute values as written. Of the elements and attributes it
    // keeps only those the given names list (the root's tag compared ignoring letter case, as
    // both formats' readers compare it; every other name exactly); the kept ones keep their
    // names as written. A document fails as a whole when its root is not the one named, it is
    // not well-formed (references to control characters excepted: JUCE writes them for such
    // characters in names and reads them back), nests deeper than maxDepth, has more elements,
    // text elements or attributes than the limits below (left-out ones count), or has an
    // attribute named "base64:..." (JUCE's value trees decode those into blocks of any size
    // written in the attribute; nothing of ours writes one).
    class SafeXmlReader
    {
    public:
        // Far above anything this program writes (two levels, a few dozen nodes).
        static constexpr int maxDepth = 256;
        static constexpr int maxElements = 1 << 19;
        static constexpr int maxAttributesPerElement = 1024;
        static constexpr int maxAttributes = 1 << 16;
        // Larger files, and state blocks with a longer text, are not read at all.
        static constexpr juce::int64 maxFileBytes = 1 << 20;

        // The magic number at the start of JUCE's binary XML container.
        static constexpr juce::uint32 binaryXmlMagic = 0x21324356;

        // UTF-8 text, read up to its first zero byte; nullptr when it cannot be read.
        static std::unique_ptr<juce::XmlElement> parseText (const char* utf8, size_t numBytes, const XmlNames& names);

        // A file, decoded as JUCE decodes a file into a string: UTF-16 after a UTF-16 byte-order
        // mark (surrogate pairs decoded as pairs, which JUCE does not), UTF-8 (without its
        // byte-order mark) when valid, else Windows-1252. Only regular files of at most
        // maxFileBytes are read.
        static std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, const XmlNames& names);

        // The container that juce::AudioProcessor::copyXmlToBinary writes: binaryXmlMagic, the
        // text's length as a 32-bit little-endian number, the UTF-8 text. It is read exactly as
        // juce::AudioProcessor::getXmlFromBinary reads it, but the text is parsed here, and a text
        // longer than maxFileBytes is not read.
        static std::unique_ptr<juce::XmlElement> parseBinaryContainer (const void* data, int sizeInBytes, const XmlNames& names);
    };
}
