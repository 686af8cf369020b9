#include "UntrustedJson.h"

#include <optional>
#include <string>

namespace halvex
{
    namespace
    {
        // Deeper than any settings or version document, and far from the end of the stack.
        constexpr int maxNesting = 64;

        // Far more object members than any settings or version document has. The parser adds
        // each member with a search through those before it and pools every name for the whole
        // process: their number is bounded, so that reading stays linear.
        constexpr int maxMembers = 1000;

        // The parser adds up a number's integer digits in an int64 and its exponent's digits
        // (leading zeros aside) in an int; beyond these counts the sums overflow.
        constexpr int maxIntegerDigits = 18;
        constexpr int maxExponentDigits = 9;

        bool isDigit (char c) { return c >= '0' && c <= '9'; }

        // What may follow a number: white space as the parser sees it, a separator, a closing
        // bracket or the end of the text.
        bool endsNumber (const char* p)
        {
            const auto c = *p;

            if (c == 0 || c == ',' || c == '}' || c == ']')
                return true;

            return juce::CharacterFunctions::isWhitespace (*juce::CharPointer_UTF8 (p));
        }

        struct NumberText
        {
            const char* end;
            bool tooLongForTheParser;
        };

        // The well-formed JSON number that starts at p, -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?,
        // when something that may follow a number follows it.
        std::optional<NumberText> readNumber (const char* p)
        {
            if (*p == '-')
                ++p;

            if (! isDigit (*p))
                return std::nullopt;

            int integerDigits = 0;

            if (*p == '0')
                ++p;
            else
                for (; isDigit (*p); ++p)
                    ++integerDigits;

            if (*p == '.')
            {
                if (! isDigit (*++p))
                    return std::nullopt;

                while (isDigit (*p))
                    ++p;
            }

            int exponentDigits = 0;

            if (*p == 'e' || *p == 'E')
            {
                ++p;

                if (*p == '+' || *p == '-')
                    ++p;

                if (! isDigit (*p))
                    return std::nullopt;

                while (*p == '0')
                    ++p;

                for (; isDigit (*p); ++p)
                    ++exponentDigits;
            }

            if (! endsNumber (p))
                return std::nullopt;

            return NumberText { p, integerDigits > maxIntegerDigits || exponentDigits > maxExponentDigits };
        }
    }

    juce::var parseUntrustedJson (const juce::String& text)
    {
        // Byte by byte through the UTF-8: every character that matters here is ASCII, and no
        // byte of a longer character is.
        const char* const start = text.toRawUTF8();
        const char* copiedUpTo = start;
        std::string rewritten;
        int depth = 0;
        int members = 0;
        char quote = 0;  // the parser takes strings in either kind of quote

        for (auto* p = start; *p != 0; ++p)
        {
            const auto c = *p;

            if (quote != 0)
            {
                if (c == '\\')
                {
                    if (*++p == 0)
                        break;
                }
                else if (c == quote)
                {
                    quote = 0;
                }
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '{' || c == '[')
            {
                if (++depth > maxNesting)
                    return {};
            }
            else if (c == ':')
            {
                // Outside strings the parser takes a colon only after a member's name.
                if (++members > maxMembers)
                    return {};
            }
            else if (c == '}' || c == ']')
            {
                // The parser reads nothing after the outermost object or array.
                if (--depth <= 0)
                    break;
            }
            else if (c == '-' || isDigit (c))
            {
                const auto number = readNumber (p);

                if (! number.has_value())
                    return {};

                if (number->tooLongForTheParser)
                {
                    // Its text, which is what the settings and the version document read a number by.
                    rewritten.append (copiedUpTo, p);
                    rewritten += '"';
                    rewritten.append (p, number->end);
                    rewritten += '"';
                    copiedUpTo = number->end;
                }

                p = number->end - 1;  // the loop steps onto the character after the number
            }
        }

        if (copiedUpTo == start)
            return juce::JSON::parse (text);

        rewritten.append (copiedUpTo);
        return juce::JSON::parse (juce::String::fromUTF8 (rewritten.data(), (int) rewritten.size()));
    }
}
