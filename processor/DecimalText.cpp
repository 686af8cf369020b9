#include "DecimalText.h"

namespace halvex
{
    double readDecimal (const juce::String& text)
    {
        // An exponent of at most nine digits (leading zeros aside) stays below INT_MAX.
        constexpr int maxExponentDigits = 9;

        // The number's exponent, if JUCE reads one, follows the text's first 'e': the digits,
        // point, sign and spaces before it contain none. Any later text is never read.
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            if (*p != 'e' && *p != 'E')
                continue;

            auto digits = p + 1;

            if (*digits == '+' || *digits == '-')
                ++digits;

            while (*digits == '0')
                ++digits;

            int count = 0;
            for (auto d = digits; d.isDigit() && count <= maxExponentDigits; ++d)
                ++count;

            if (count > maxExponentDigits)
                return (juce::String (text.getCharPointer(), digits) + "999999999").getDoubleValue();

            break;
        }

        return text.getDoubleValue();
    }
}
