#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace halvex::platform
{
    // The entries of a folder that are not folders themselves (links followed), not recursive,
    // in no particular order. Names that are not valid UTF-8 are left out: JUCE's strings and
    // its own folder iterator cannot hold them (its Linux iterator writes past its buffer on
    // one). A folder that cannot be read lists nothing.
    std::vector<juce::File> listFilesInFolder (const juce::File& folder);

    // The whole content of a regular file (links followed) of at most maxBytes. False, with
    // nothing read, for anything else: a missing file, a folder, a device or a pipe (which
    // would never end or block the reader), a larger file.
    bool readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& content);

    // The text of bytes read from outside, decoded as juce::String::createStringFromData decodes
    // them (a byte-order mark chooses UTF-16 or UTF-8; UTF-8 when valid, else Windows-1252), but
    // never reading past them: JUCE's decoder looks at the byte after a UTF-8 mark that stands
    // alone. Such a mark, as every empty text, gives the empty string.
    juce::String textFromBytes (const juce::MemoryBlock& bytes);

    // Whether the bytes are UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates,
    // nothing above U+10FFFF, no sequence cut short.
    bool isValidUtf8 (const char* bytes, size_t numBytes);
}
