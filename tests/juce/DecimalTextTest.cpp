#include "DecimalText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using halvex::readDecimal;

    // Text the framework reads without fault: the same number, bit for bit.
    TEST (DecimalText, ReadsAsTheFrameworkDoes)
    {
        const char* texts[] = {
            "0.5", "  -2.5e3xyz", "abc", "", "-", ".", "1e5", "1E-5", "1e+0000000000000005", "7.5 s",
            "inf", "-inf", "1e400", "1e-400", "0e400", "1.5e", "1.5e+", "x 1e12345678901",
            "123456789012345678901234567890", "0.000000000000000000000000000001e30", "1e999999999",
        };

        for (auto* text : texts)
            EXPECT_EQ (readDecimal (text), juce::String (text).getDoubleValue()) << text;

        EXPECT_TRUE (std::isnan (readDecimal ("nan")));
    }

    // Exponents of ten digits or more overflow the framework's sum; they read as the infinity or
    // zero they stand for.
    TEST (DecimalText, OverlongExponentsReadAsInfinityOrZero)
    {
        const auto infinity = std::numeric_limits<double>::infinity();

        const struct { const char* text; double expected; } cases[] = {
            { "1e30152465800", infinity },
            { "-2.5E+30152465800", -infinity },
            { "1e-30152465800", 0.0 },
            { "  3e00000000001234567890 s", infinity },
            { "9e2147483648", infinity },
            { "9e-99999999999999999999", 0.0 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (readDecimal (c.text), c.expected) << c.text;
    }
}
