/*
 * Checks parseUntrustedJson against the framework's JSON::parse. Ordinary documents must come out
 * the same, and numbers too long to read come back as their own text. Malformed or hostile
 * numbers, nesting past 64 levels and objects past 1000 members must each give a void var. Every
 * test feeds a string and inspects only the var it returns.
 */
#include "HostileJsonNumbers.h"
#include "UntrustedJson.h"

#include <gtest/gtest.h>

namespace
{
    using halvex::parseUntrustedJson;

    // Compares results by their one-line JSON text, so two vars that print alike count as equal
    // even if they store a number at a different width; this keeps the test about values rather
    // than storage.
    juce::String untrustedJsonAsText (const juce::var& value)
    {
        return juce::JSON::toString (value, true);
    }

    // Documents the framework reads without fault: the same values.
    TEST (UntrustedJson, ReadsWhatTheFrameworkReadsSafelyAlike)
    {
        // Besides plain values these cover CRLF line ends, negative zero, exponents with long zero
        // runs, 18-digit integers, minus and plus signs inside strings, single-quoted strings,
        // escapes, raw UTF-8, text after the document, and empty or invalid input, where both
        // parsers only have to agree.
        const char* documents[] = {
            "{\"checkForUpdates\": false,\r\n  \"lastCheck\": 1765000000123,\r\n  \"latest\": \"0.4.0\",\r\n  \"url\": \"https://www.quillax.example/dl\"\r\n}",
            "{\"a\": 0, \"b\": -0, \"c\": -12, \"d\": 1.5, \"e\": -0.25e-3, \"f\": 1E+2, \"g\": 2e0000000005}",
            "{\"max18\": 999999999999999999, \"min18\": -999999999999999999, \"fraction\": 0.123456789012345678901234567890}",
            "[1,-2,[3,{\"x\":[-4.5e6]}],\"-+1\",\"a\\\"-- 1\",'single -+ 9',true,false,null]",
            "{\"text\": \"\\u00e9 \xe2\x82\xac -.5 \\\\\", \"n\":\t-7\n}",
            "{\"latest\": 0.4}  text after the document, - + 1, is never read",
            "  [ ]  ",
            "{\"a\": -1}}]]",
            "",
            "not json",
            "{\"a\": tru}",
        };

        for (auto* document : documents)
        {
            // fromUTF8 makes the raw euro-sign bytes one character, as a settings file read from
            // disk would give.
            const auto text = juce::String::fromUTF8 (document);
            EXPECT_EQ (untrustedJsonAsText (parseUntrustedJson (text)), untrustedJsonAsText (juce::JSON::parse (text))) << document;
        }
    }

    TEST (UntrustedJson, NumbersTooLongForTheParserReadAsTheirText)
    {
        // The first integer has 19 digits, one more than max18 in the previous test; it and the
        // over-long fraction and exponent must keep their exact source text, while the short "d"
        // in the same document still reads as a number.
        const auto parsed = parseUntrustedJson ("{\"a\": 1234567890123456789, \"b\": [-98765432109876543210.5e3], \"c\": 2e-1234567890, \"d\": 1}");

        EXPECT_EQ (parsed["a"], juce::var ("1234567890123456789"));
        EXPECT_EQ (parsed["b"][0], juce::var ("-98765432109876543210.5e3"));
        EXPECT_EQ (parsed["c"], juce::var ("2e-1234567890"));
        EXPECT_EQ (parsed["d"], juce::var (1));
    }

    class UntrustedJsonHostileNumber : public ::testing::TestWithParam<HostileJsonNumber> {};

    // Under the sanitizers an overflow in the parser ends the test.
    TEST_P (UntrustedJsonHostileNumber, RefusesTheDocument)
    {
        const auto& number = GetParam();

        // The second prefix places the number after a member whose string value is a lone minus
        // sign, so a minus inside a string must not change how the later number is judged.
        for (const juce::String prefix : { "{\"x\": ", "[{\"a\": \"-\"}, {\"x\": " })
            EXPECT_TRUE (parseUntrustedJson (prefix + number.text()).isVoid()) << prefix;
    }

    INSTANTIATE_TEST_SUITE_P (UntrustedJson, UntrustedJsonHostileNumber, ::testing::ValuesIn (hostileJsonNumbers()),
                              [] (const auto& testCase) { return std::string (testCase.param.name); });

    TEST (UntrustedJson, RefusesNumbersThatAreNotJson)
    {
        // Each breaks the JSON number grammar: leading zeros, a dot or exponent without digits,
        // trailing letters, a second dot, a minus between array items, a leading plus or dot, and
        // hex.
        const char* documents[] = {
            "{\"x\": 01}", "{\"x\": -007}", "{\"x\": 1.}", "{\"x\": 1.e5}", "{\"x\": 1e}", "{\"x\": 1e+}",
            "{\"x\": 12a}", "{\"x\": 1.5.3}", "[1-2]", "[+1]", "[.5]", "{\"x\": 0x10}",
        };

        for (auto* text : documents)
            EXPECT_TRUE (parseUntrustedJson (text).isVoid()) << text;
    }

    TEST (UntrustedJson, RefusesDocumentsNestedOrFilledBeyondAnyRealOne)
    {
        // 64 nested arrays, counting the outermost, are the deepest accepted; one more level
        // refuses the whole document.
        EXPECT_TRUE (parseUntrustedJson (juce::String::repeatedString ("[", 64) + juce::String::repeatedString ("]", 64)).isArray());
        EXPECT_TRUE (parseUntrustedJson (juce::String::repeatedString ("[", 65) + juce::String::repeatedString ("]", 65)).isVoid());

        // Builds an object with count members, e.g. count 2 gives {"m0":0,"m1":1}.
        const auto membersObject = [] (int count)
        {
            juce::String text ("{");
            for (int i = 0; i < count; ++i)
                text << (i > 0 ? "," : "") << "\"m" << i << "\":" << i;
            return text + "}";
        };

        // 1000 members in one object are the most accepted.
        EXPECT_TRUE (parseUntrustedJson (membersObject (1000)).isObject());
        EXPECT_TRUE (parseUntrustedJson (membersObject (1001)).isVoid());
        // 100001 array items still parse, so only members of an object are counted.
        EXPECT_TRUE (parseUntrustedJson ("[" + juce::String::repeatedString ("1,", 100000) + "1]").isArray()) << "array items are not members";
    }
}
