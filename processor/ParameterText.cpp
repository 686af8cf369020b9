/*
 * Turns parameter values into display text and typed text back into values. Formatters choose
 * decimals or a unit prefix by size, and round whole numbers through wholeNumber. Every parser
 * first reads a number with parseNumber. parseNumber finds where the number starts, reads it with
 * readLeadingNumber and keeps it finite with toFinite. Each parser then rescales by the unit
 * letters found in the lower-cased text, and the parameter's own range does the final clamping.
 */
#include "ParameterText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace halvex
{
namespace
{
    // Nearest whole number, ties to even (30.5 -> 30, 31.5 -> 32).
    juce::String wholeNumber (float value)
    {
        // Limited first so that the integer conversion stays defined for any float.
        const auto limited = juce::jlimit (-1.0e15, 1.0e15, static_cast<double> (value));
        return juce::String (static_cast<juce::int64> (std::nearbyint (limited)));
    }

    // Keeps huge typed numbers ("1e39", "9e30k") finite so that the range clamps them.
    float toFinite (double value)
    {
        // readLeadingNumber returns the largest double on overflow, so text such as "1e400" ends
        // here as the largest float.
        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
        return static_cast<float> (juce::jlimit (-largest, largest, value));
    }

    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    // The longest prefix of text that reads as a decimal number: sign, digits, point, digits,
    // and an exponent only when digits follow it. Returns 0 when no digit is found.
    double readLeadingNumber (const std::string& text)
    {
        size_t end = 0;
        const auto n = text.size();

        if (end < n && (text[end] == '+' || text[end] == '-'))
            ++end;

        // Integer and fraction digits are counted together: ".5" and "5." read as numbers, while
        // "-", "." or "+." read as 0.
        size_t digits = 0;
        while (end < n && isDigit (text[end])) { ++end; ++digits; }

        if (end < n && text[end] == '.')
        {
            ++end;
            while (end < n && isDigit (text[end])) { ++end; ++digits; }
        }

        if (digits == 0)
            return 0.0;

        // An exponent is taken only when at least one digit follows its optional sign. So "2e" and
        // "2e+" read as 2, and "3e5" reads as 300000.
        if (end < n && (text[end] == 'e' || text[end] == 'E'))
        {
            auto exponentEnd = end + 1;
            if (exponentEnd < n && (text[exponentEnd] == '+' || text[exponentEnd] == '-'))
                ++exponentEnd;

            if (exponentEnd < n && isDigit (text[exponentEnd]))
            {
                while (exponentEnd < n && isDigit (text[exponentEnd]))
                    ++exponentEnd;
                end = exponentEnd;
            }
        }

        // from_chars takes no leading '+' and ignores the locale's decimal point.
        const auto negative = text[0] == '-';
        const auto first = (text[0] == '+' || text[0] == '-') ? size_t { 1 } : size_t { 0 };

        double magnitude = 0.0;
        const auto result = std::from_chars (text.data() + first, text.data() + end, magnitude);

        if (result.ec == std::errc::result_out_of_range)
        {
            // Either far too large or far too small: find out from the exponent's sign.
            const auto exponentAt = text.find_first_of ("eE", first);
            // An 'e' at or past end belongs to unread text, and the exponentAt + 1 < end test
            // counts it as no exponent. A very long digit run with no exponent therefore reads as
            // too large.
            const auto tiny = exponentAt != std::string::npos && exponentAt + 1 < end && text[exponentAt + 1] == '-';
            magnitude = tiny ? 0.0 : std::numeric_limits<double>::max();
        }
        else if (result.ec != std::errc())
        {
            // Any other parse error reads as 0.
            magnitude = 0.0;
        }

        return negative ? -magnitude : magnitude;
    }
}

juce::String secondsToText (float value, int)
{
    // Two decimals below 10 s and one from there on: 2.7 gives "2.70 s", 12.34 gives "12.3 s".
    return juce::String (value, value < 10.0f ? 2 : 1) + " s";
}

juce::String millisecondsToText (float value, int)
{
    // One decimal below 10 ms, so 5.72 gives "5.7 ms". From 10 on the value is a whole number, so
    // 20 gives "20 ms".
    if (value < 10.0f)
        return juce::String (value, 1) + " ms";

    return wholeNumber (value) + " ms";
}

juce::String percentToText (float value, int)
{
    return wholeNumber (value) + " %";
}

juce::String sizeToText (float value, int maximumLength)
{
    // Factor to percent: 1.0 gives "100 %".
    return percentToText (value * 100.0f, maximumLength);
}

juce::String frequencyToText (float value, int)
{
    // 12000 gives "12.0 kHz"; 150 gives "150 Hz".
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 1) + " kHz";

    return wholeNumber (value) + " Hz";
}

juce::String zoomToText (float value, int maximumLength)
{
    // Values below 0.03, the default 0 among them, show as AUTO; 0.5 gives "50 %".
    if (value < 0.03f)
        return "AUTO";

    return percentToText (value * 100.0f, maximumLength);
}

float parseNumber (const juce::String& text)
{
    // ',' becomes '.', so "2,5" reads 2.5. The number starts at the first digit, sign or point, so
    // leading words are skipped.
    const auto withPoints = text.replaceCharacter (',', '.');
    const auto start = withPoints.indexOfAnyOf ("0123456789+-.");

    if (start < 0)
        return 0.0f;

    return toFinite (readLeadingNumber (withPoints.substring (start).toStdString()));
}

float parseSeconds (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    auto v = parseNumber (text);

    // Any "ms" in the text means milliseconds: "250 ms" becomes 0.25.
    if (lower.contains ("ms"))
        v *= 0.001f;

    return v;
}

float parseMilliseconds (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    auto v = parseNumber (text);

    // An "s" without "ms" means seconds. The product goes through toFinite because a large seconds
    // value times 1000 can pass the float range.
    if (! lower.contains ("ms") && lower.contains ("s"))
        v = toFinite (static_cast<double> (v) * 1000.0);

    return v;
}

float parseSizeFactor (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    auto v = parseNumber (text);

    // A bare value of at most 2 counts as a factor and is first turned into percent, so both forms
    // meet at the division. "1.5" gives 150 and then 1.5; "150" gives 1.5.
    if (! lower.contains ("%") && v <= 2.0f)
        v = toFinite (static_cast<double> (v) * 100.0);

    return v / 100.0f;
}

float parseFrequency (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    auto v = parseNumber (text);

    // A "k" anywhere means kHz. A bare value up to 20 without "hz" is also taken as kHz, so "12"
    // gives 12000 while "12 Hz" stays 12.
    if (lower.contains ("k") || (v <= 20.0f && ! lower.contains ("hz")))
        v = toFinite (static_cast<double> (v) * 1000.0);

    return v;
}

float parseLowCut (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    auto v = parseNumber (text);

    // Unlike parseFrequency, a bare value up to 20 stays in Hz; only a "k" scales.
    if (lower.contains ("k"))
        v = toFinite (static_cast<double> (v) * 1000.0);

    return v;
}

float parseZoom (const juce::String& text)
{
    // Typed text is a percent, limited to 0..1 here: "50" gives 0.5, and "250" gives 1.
    if (text.toLowerCase().contains ("auto"))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, parseNumber (text) / 100.0f);
}
}
