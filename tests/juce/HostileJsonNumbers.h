#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <vector>

// Ends of documents that put something other than a JSON number where JUCE's parser reads one.
// After a '-' the parser skips white space and adds up any characters as digits in an int64: most
// of these overflow that sum (undefined behaviour), one reads a number where there is none, and
// the one cut right after the '-' reads on past the text's end. Every settings or version
// document ending so must read as one that does not parse.
struct HostileJsonNumber
{
    const char* name;
    const char* documentEnd;  // UTF-8, follows "<key>: "

    juce::String text() const { return juce::String::fromUTF8 (documentEnd); }
};

inline void PrintTo (const HostileJsonNumber& number, std::ostream* os) { *os << number.name; }

inline const std::vector<HostileJsonNumber>& hostileJsonNumbers()
{
    static const std::vector<HostileJsonNumber> numbers {
        { "spaceAfterMinus", "- 99999999999999999999999}" },
        { "newlineAfterMinus", "-\n\t99999999999999999999999}" },
        { "twoMinuses", "--11111111111111111111111}" },
        { "minusPlus", "-+11111111111111111111111}" },
        { "minusPoint", "-.11111111111111111111111}" },
        { "minusQuote", "-\"11111111111111111111111\"}" },
        { "minusLetter", "-e1111111111111111111111}" },
        { "minusHighestCodePoint", "-\xf4\x8f\xbf\xbf" "1234567890123}" },
        { "minusBeforeSeparator", "-, \"x\": 1}" },
        { "cutAfterMinus", "-" },
    };

    return numbers;
}
