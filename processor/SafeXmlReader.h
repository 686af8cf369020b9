#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace halvex
{
    // Reads XML that may come from anyone (preset files, a host's saved state) into the same
    // juce::XmlElement tree that JUCE's own reader builds from valid text. JUCE's reader is not
    // made for such text (it recurses once per nesting level and per entity, and can loop for
    // ever), so the text is parsed by libexpat, which neither recurses nor expands more than the
    // five predefined entities here: a document type declaration is refused.
    //
    // As JUCE's reader does, it reads the first element and ignores whatever follows it, drops
    // text that is only white space, keeps each CDATA section as a text element of its own and
    // keeps white space inside attribute values as written. A document fails as a whole when it
    // is not well-formed (references to control characters excepted: JUCE writes them for
    // such characters in names and reads them back), nests deeper than maxDepth, has more elements, text elements or
    // attributes than the limits below, or has an attribute named "base64:..." (JUCE's value
    // trees decode those into blocks of any size written in the attribute; nothing of ours
    // writes one).
    class SafeXmlReader
    {
    public:
        // Far above anything this program writes (two levels, a few dozen nodes).
        static constexpr int maxDepth = 256;
        static constexpr int maxElements = 1 << 19;
        static constexpr int maxAttributesPerElement = 1024;
        // Attribute names are interned in JUCE's global identifier pool, which grows by shifting
        // its whole table for each new name.
        static constexpr int maxAttributes = 1 << 16;
        // Larger files are not read at all.
        static constexpr juce::int64 maxFileBytes = 1 << 20;

        // The magic number at the start of JUCE's binary XML container.
        static constexpr juce::uint32 binaryXmlMagic = 0x21324356;

        // UTF-8 text, read up to its first zero byte; nullptr when it cannot be read.
        static std::unique_ptr<juce::XmlElement> parseText (const char* utf8, size_t numBytes);

        // A file, decoded as JUCE decodes a file into a string: UTF-16 after a UTF-16 byte-order
        // mark, UTF-8 (without its byte-order mark) when valid, else Windows-1252. Only regular
        // files of at most maxFileBytes are read.
        static std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);

        // The container that juce::AudioProcessor::copyXmlToBinary writes: binaryXmlMagic, the
        // text's length as a 32-bit little-endian number, the UTF-8 text. It is read exactly as
        // juce::AudioProcessor::getXmlFromBinary reads it, but the text is parsed here.
        static std::unique_ptr<juce::XmlElement> parseBinaryContainer (const void* data, int sizeInBytes);
    };
}
