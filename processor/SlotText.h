#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace halvex
{
    // An A/B slot as saved in the plug-in state: each value with six decimals, separated by
    // single spaces ("0.300000 1.000000"); an empty slot is the empty text.
    juce::String slotToText (const std::vector<float>& slot);

    // Reads a slot text back. Pieces are split at spaces; blank pieces are dropped; each other
    // piece is read as a decimal number from its start (a piece without one reads 0). Anything
    // but exactly expectedSize values, or any value that is not a finite float, gives an empty
    // slot. Values are not clamped here.
    std::vector<float> slotFromText (const juce::String& text, size_t expectedSize);
}
