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

    // Whether the bytes are UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates,
    // nothing above U+10FFFF, no sequence cut short.
    bool isValidUtf8 (const char* bytes, size_t numBytes);
}
