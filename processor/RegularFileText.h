#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace halvex
{
    // The text of a small file that anyone may have replaced by something else, decoded as
    // juce::File::loadFileAsString decodes it. Only a regular file (a symbolic link is followed)
    // of at most maxBytes is read; a missing file, a folder, a named pipe, a device, a longer
    // file or one that cannot be read gives the empty text. Never blocks on the file.
    juce::String readRegularFileText (const juce::File& file, size_t maxBytes);
}
