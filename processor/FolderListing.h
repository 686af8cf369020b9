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

    // Whether the bytes are UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates,
    // nothing above U+10FFFF, no sequence cut short.
    bool isValidUtf8 (const char* bytes, size_t numBytes);
}
