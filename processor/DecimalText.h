#pragma once

#include <juce_core/juce_core.h>

namespace halvex
{
    // Reads text as a decimal number from its start, exactly as juce::String::getDoubleValue
    // does (text without a number reads 0), for text from outside (host state, preset files).
    // JUCE adds up the exponent's digits in an int, which overflows (undefined behaviour) on an
    // exponent of ten or more digits; such an exponent is read as 999999999 instead, which
    // gives the same infinity or zero the real exponent stands for.
    double readDecimal (const juce::String& text);
}
