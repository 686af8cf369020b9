#pragma once

#include <cstddef>
#include <vector>

namespace halvex
{
    // JUCE's VST3 wrapper appends private data to every state block it hands a host: an int64
    // zero, a value tree in JUCE's binary form, that tree's size as an int64, then the 15
    // characters "JUCEPrivateData". Reading a block back, the wrapper trusts the size and
    // the tree: a wrong size sends it outside the block, and the tree reader recurses once per
    // nesting level and allocates what the counts in it ask for.
    //
    // True when the wrapper can read this block safely: the block does not end with that
    // marker (the wrapper hands it to the processor as it is), or its size leaves room for the
    // leading zero, itself and the marker, is at most maxPrivateDataBytes, and the tree in it
    // can be walked within the bytes it was given, at most maxTreeDepth levels deep (arrays
    // inside values count as levels), with no count beyond the bytes left.
    namespace WrapperStateTrailer
    {
        // The wrapper writes a few dozen bytes (one boolean property).
        constexpr size_t maxPrivateDataBytes = 64 * 1024;
        constexpr int maxTreeDepth = 32;

        bool isSafeToRead (const void* block, size_t size);

        // The wrapper reads the private tree's type and property names into JUCE's global
        // string pool, where every new name costs time in proportion to all names already there.
        // Given a block that isSafeToRead accepts, leaves out of its tree every name the wrapper
        // does not write there (it writes the type "JUCEPrivateData" with the one property
        // "Bypass" and no children): a tree of another type is left out whole, and of the
        // wrapper's own tree only "Bypass" is kept. A block that holds no other name, or has no
        // private data, is left exactly as it is.
        void leaveOutUnknownNames (std::vector<char>& block);
    }
}
