#include "SafeXmlReader.h"

#include "RawFileAccess.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace halvex
{
namespace
{
    bool isXmlSpace (char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // Byte length of the UTF-8 sequence that starts with this (valid) lead byte.
    size_t utf8SequenceLength (unsigned char lead)
    {
        return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    }

    // An attribute value as JUCE's reader keeps it: expat replaces each tab, line break and
    // carriage return written in the value by a space, JUCE keeps them. raw is the value as
    // written between its quotes; decoded is expat's value of it. References decode to one
    // character each (no other entities exist without a document type declaration).
    std::string valueAsWritten (const char* raw, const char* rawEnd, const char* decoded)
    {
        std::string value;
        value.reserve ((size_t) (rawEnd - raw));

        while (raw < rawEnd && *decoded != 0)
        {
            if (*raw == '&')
            {
                raw = std::find (raw, rawEnd, ';') + 1;
                const auto length = std::min (utf8SequenceLength ((unsigned char) *decoded), std::strlen (decoded));
                value.append (decoded, length);
                decoded += length;
                continue;
            }

            // A line break written as CR LF is one space to expat, and two characters to JUCE.
            if (*raw == '\r' && raw + 1 < rawEnd && raw[1] == '\n')
                value += *raw++;

            value += *raw++;
            ++decoded;
        }

        return value;
    }

    // The values of a start tag's attributes as written, in order. The tag is well-formed
    // (expat has read it): <name, then name="value" or name='value' pairs with white space
    // around the equals sign.
    std::vector<std::pair<const char*, const char*>> rawAttributeValues (const char* tag, const char* tagEnd)
    {
        std::vector<std::pair<const char*, const char*>> values;
        auto* p = std::find (tag, tagEnd, '=');

        while (p < tagEnd)
        {
            p = std::find_if (p + 1, tagEnd, [] (char c) { return c == '"' || c == '\''; });
            if (p == tagEnd)
                break;

            auto* end = std::find (p + 1, tagEnd, *p);
            values.emplace_back (p + 1, end);
            p = std::find (end, tagEnd, '=');
        }

        return values;
    }

    // JUCE writes every character outside printable ASCII as a numeric reference, control
    // characters too, and its reader reads them back; XML forbids references to them, and so
    // does expat. Before parsing, such references are turned into references to stand-ins from
    // the top of the last private-use plane, which are turned back in the finished tree.
    constexpr juce::juce_wchar firstStandIn = 0x10f000;
    constexpr juce::juce_wchar numStandIns = 0x822;

    bool isForbiddenInXml (juce::int64 c)
    {
        return (c >= 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            || (c >= 0xd800 && c <= 0xdfff) || c == 0xfffe || c == 0xffff;
    }

    juce::juce_wchar standInFor (juce::juce_wchar c)
    {
        return firstStandIn + (c < 0x20 ? c : c <= 0xdfff ? 0x20 + (c - 0xd800) : 0x820 + (c - 0xfffe));
    }

    juce::juce_wchar originalOf (juce::juce_wchar standIn)
    {
        const auto i = standIn - firstStandIn;
        return i < 0x20 ? i : i < 0x820 ? 0xd800 + (i - 0x20) : 0xfffe + (i - 0x820);
    }

    bool isStandIn (juce::juce_wchar c)
    {
        return c >= firstStandIn && c < firstStandIn + numStandIns;
    }

    enum class StandIns { none, used, clash };

    // Copies the text into out with every forbidden reference replaced by its stand-in's. A text
    // that already holds a stand-in, written or referenced, cannot be mapped back and clashes.
    StandIns replaceForbiddenReferences (const char* p, const char* end, std::string& out)
    {
        bool used = false, holdsStandIn = false;
        const char* copiedUpTo = p;

        bool inCdata = false;

        for (; p < end; ++p)
        {
            // U+10F000 to U+10F821 in UTF-8.
            if ((unsigned char) p[0] == 0xf4 && end - p > 2 && (unsigned char) p[1] == 0x8f && (unsigned char) p[2] <= 0xa0)
                holdsStandIn = true;

            // A reference in a CDATA section is text, kept as written.
            if (p[0] == '<' && end - p >= 9 && std::memcmp (p, "<![CDATA[", 9) == 0)
                inCdata = true;
            else if (p[0] == ']' && end - p >= 3 && std::memcmp (p, "]]>", 3) == 0)
                inCdata = false;

            if (inCdata || p[0] != '&' || end - p < 3 || p[1] != '#')
                continue;

            const bool hex = p[2] == 'x';
            auto* q = p + (hex ? 3 : 2);
            juce::int64 value = 0;
            int digits = 0;

            for (; q < end && digits <= 8; ++q, ++digits)
            {
                const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *q)
                                       : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
                if (digit < 0)
                    break;
                value = value * (hex ? 16 : 10) + digit;
            }

            if (digits == 0 || digits > 8 || q >= end || *q != ';')
                continue;

            holdsStandIn = holdsStandIn || isStandIn ((juce::juce_wchar) value);

            if (isForbiddenInXml (value))
            {
                out.append (copiedUpTo, p);
                out += "&#x" + juce::String::toHexString ((int) standInFor ((juce::juce_wchar) value)).toStdString() + ";";
                copiedUpTo = q + 1;
                used = true;
            }
        }

        if (! used)
            return StandIns::none;

        out.append (copiedUpTo, end);
        return holdsStandIn ? StandIns::clash : StandIns::used;
    }

    juce::String withOriginals (const juce::String& text)
    {
        juce::MemoryOutputStream result;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            result.appendUTF8Char (isStandIn (c) ? originalOf (c) : c);
        }
        return result.toUTF8();
    }

    void restoreOriginals (juce::XmlElement& element)
    {
        if (element.isTextElement())
            return element.setText (withOriginals (element.getText()));

        for (int i = 0; i < element.getNumAttributes(); ++i)
            element.setAttribute (element.getAttributeName (i), withOriginals (element.getAttributeValue (i)));

        for (auto* child : element.getChildIterator())
            restoreOriginals (*child);
    }

    // Text after a UTF-16 byte-order mark as UTF-8, decoded as JUCE decodes it (a trailing odd
    // byte ignored) except that a surrogate pair becomes the one character it stands for. JUCE
    // writes each half as a character of its own, which is not UTF-8; so is a lone half, which
    // is kept that way so that the document fails as before. Nothing without such a mark.
    std::optional<std::string> utf16AsUtf8 (const juce::MemoryBlock& data)
    {
        const auto* bytes = static_cast<const juce::uint8*> (data.getData());
        const auto size = data.getSize();

        if (size < 2 || ! (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                           || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
            return std::nullopt;

        const bool bigEndian = juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes);
        const auto unitAt = [bytes, bigEndian] (size_t i) -> juce::uint32
        {
            const auto* p = bytes + 2 + 2 * i;
            return bigEndian ? (juce::uint32) ((p[0] << 8) | p[1]) : (juce::uint32) ((p[1] << 8) | p[0]);
        };

        const auto numUnits = size / 2 - 1;
        std::string text;
        text.reserve (numUnits * 3);

        for (size_t i = 0; i < numUnits; ++i)
        {
            auto c = unitAt (i);

            if (c >= 0xd800 && c < 0xdc00 && i + 1 < numUnits)
            {
                const auto low = unitAt (i + 1);

                if (low >= 0xdc00 && low < 0xe000)
                {
                    c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                    ++i;
                }
            }

            char encoded[4];
            juce::CharPointer_UTF8 end (encoded);
            end.write ((juce::juce_wchar) c);
            text.append (encoded, (size_t) (end.getAddress() - encoded));
        }

        return text;
    }

    class TreeBuilder
    {
    public:
        TreeBuilder (XML_Parser p, const char* textStart, const XmlNames& rootNames)
            : parser (p), text (textStart), root (rootNames)
        {
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetCharacterDataHandler (parser, characterData);
            XML_SetCdataSectionHandler (parser, startCdata, endCdata);
            XML_SetProcessingInstructionHandler (parser, processingInstruction);
            XML_SetStartDoctypeDeclHandler (parser, startDoctype);
            XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
        }

        std::unique_ptr<juce::XmlElement> takeResult()
        {
            return ! failed && rootClosed ? std::move (rootElement) : nullptr;
        }

    private:
        struct OpenElement
        {
            juce::XmlElement* element;
            const XmlNames* names;
            // Held until the element closes, then prepended in reverse: adding a child at the
            // end walks the whole list.
            std::vector<std::unique_ptr<juce::XmlElement>> children;
        };

        XML_Parser parser;
        const char* text;
        const XmlNames& root;
        std::unique_ptr<juce::XmlElement> rootElement;
        std::vector<OpenElement> open;
        // Levels of elements left out below the innermost open one: while above zero, nothing
        // is kept, but the limits still count.
        int leftOutDepth = 0;
        std::string pendingText;
        bool inCdata = false, failed = false, rootClosed = false;
        int numElements = 0, numAttributes = 0;

        static TreeBuilder& from (void* userData) { return *static_cast<TreeBuilder*> (userData); }

        void fail()
        {
            failed = true;
            XML_StopParser (parser, XML_FALSE);
        }

        bool countNode()
        {
            if (++numElements <= SafeXmlReader::maxElements)
                return true;

            fail();
            return false;
        }

        bool addNode (std::unique_ptr<juce::XmlElement> node)
        {
            if (! countNode())
                return false;

            if (open.empty())
                rootElement = std::move (node);
            else
                open.back().children.push_back (std::move (node));

            return true;
        }

        // Text between two pieces of markup, comments left out, becomes one text element
        // unless it is all white space.
        void flushText()
        {
            if (pendingText.empty())
                return;

            const auto content = juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size());
            pendingText.clear();

            if (content.containsNonWhitespaceChars() && ! open.empty())
                addNode (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (content)));
        }

        template <typename Function>
        static void guarded (void* userData, Function&& function)
        {
            auto& builder = from (userData);

            if (builder.failed || builder.rootClosed)
                return;

            try
            {
                function (builder);
            }
            catch (...)
            {
                builder.fail();
            }
        }

        static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            guarded (userData, [name, attributes] (TreeBuilder& b) { b.start (name, attributes); });
        }

        static void XMLCALL endElement (void* userData, const XML_Char*)
        {
            guarded (userData, [] (TreeBuilder& b) { b.end(); });
        }

        static void XMLCALL characterData (void* userData, const XML_Char* s, int length)
        {
            guarded (userData, [s, length] (TreeBuilder& b)
            {
                if (b.leftOutDepth > 0)
                    return;

                // CDATA keeps its line breaks as written, as in JUCE's reader.
                const auto at = XML_GetCurrentByteIndex (b.parser);
                const auto count = XML_GetCurrentByteCount (b.parser);

                if (b.inCdata && at >= 0 && count > 0)
                    b.pendingText.append (b.text + at, (size_t) count);
                else
                    b.pendingText.append (s, (size_t) length);
            });
        }

        static void XMLCALL startCdata (void* userData)
        {
            guarded (userData, [] (TreeBuilder& b)
            {
                if (b.leftOutDepth > 0)
                    return;

                b.flushText();
                b.inCdata = true;
            });
        }

        static void XMLCALL endCdata (void* userData)
        {
            guarded (userData, [] (TreeBuilder& b)
            {
                if (b.leftOutDepth > 0)
                    return;

                b.inCdata = false;
                const auto content = juce::String::fromUTF8 (b.pendingText.data(), (int) b.pendingText.size());
                b.pendingText.clear();
                b.addNode (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (content)));
            });
        }

        static void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
        {
            guarded (userData, [] (TreeBuilder& b) { b.flushText(); });
        }

        static void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            from (userData).fail();
        }

        static bool isListed (const std::vector<std::string>& names, const char* name)
        {
            return std::any_of (names.begin(), names.end(), [name] (const std::string& n) { return n == name; });
        }

        // The names for an element of this tag at the current place, or nullptr when it is left out.
        const XmlNames* namesFor (const XML_Char* tag) const
        {
            if (leftOutDepth > 0)
                return nullptr;

            if (open.empty())
                return juce::String::fromUTF8 (tag).equalsIgnoreCase (juce::String (root.tag)) ? &root : nullptr;

            const auto& children = open.back().names->children;
            const auto found = std::find_if (children.begin(), children.end(), [tag] (const XmlNames& n) { return n.tag == tag; });
            return found != children.end() ? &*found : nullptr;
        }

        void start (const XML_Char* name, const XML_Char** attributes)
        {
            flushText();

            if ((int) open.size() + leftOutDepth >= SafeXmlReader::maxDepth)
                return fail();

            int count = 0;
            bool valuesHaveSpaces = false;
            const auto* names = namesFor (name);

            for (auto** a = attributes; *a != nullptr; a += 2, ++count)
            {
                if (std::strncmp (a[0], "base64:", 7) == 0)
                    return fail();

                valuesHaveSpaces = valuesHaveSpaces || (names != nullptr && std::strchr (a[1], ' ') != nullptr);
            }

            numAttributes += count;

            if (count > SafeXmlReader::maxAttributesPerElement || numAttributes > SafeXmlReader::maxAttributes)
                return fail();

            if (names == nullptr)
            {
                // A root of another format is nothing to read; anything else is left out.
                if (open.empty())
                    return fail();

                if (countNode())
                    ++leftOutDepth;

                return;
            }

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
            auto* raw = element.get();

            if (! addNode (std::move (element)))
                return;

            open.push_back ({ raw, names, {} });

            // Only a value with a space can have had a tab or line break replaced.
            std::vector<std::pair<const char*, const char*>> written;

            if (valuesHaveSpaces)
            {
                const auto* tag = text + XML_GetCurrentByteIndex (parser);
                written = rawAttributeValues (tag, tag + XML_GetCurrentByteCount (parser));

                if ((int) written.size() != count)
                    return fail();
            }

            for (int i = 0; i < count; ++i)
            {
                if (! isListed (names->attributes, attributes[2 * i]))
                    continue;

                const auto* value = attributes[2 * i + 1];
                const juce::Identifier attributeName (juce::String::fromUTF8 (attributes[2 * i]));

                if (valuesHaveSpaces && std::strchr (value, ' ') != nullptr)
                {
                    const auto asWritten = valueAsWritten (written[(size_t) i].first, written[(size_t) i].second, value);
                    raw->setAttribute (attributeName, juce::String::fromUTF8 (asWritten.data(), (int) asWritten.size()));
                }
                else
                {
                    raw->setAttribute (attributeName, juce::String::fromUTF8 (value));
                }
            }
        }

        void end()
        {
            if (leftOutDepth > 0)
            {
                --leftOutDepth;
                return;
            }

            flushText();

            auto& top = open.back();
            for (auto i = top.children.size(); i-- > 0;)
                top.element->prependChildElement (top.children[i].release());

            open.pop_back();

            // JUCE's reader stops after the first element, so anything after it is ignored.
            if (open.empty())
            {
                rootClosed = true;
                XML_StopParser (parser, XML_FALSE);
            }
        }
    };
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parseText (const char* utf8, size_t numBytes, const XmlNames& names)
{
    if (utf8 == nullptr)
        return nullptr;

    // JUCE's strings end at the first zero, and its reader skips white space before the first
    // markup (even before the XML declaration, which expat would refuse).
    const auto* end = std::find (utf8, utf8 + numBytes, '\0');
    const auto* start = std::find_if_not (utf8, end, [] (char c) { return isXmlSpace (c) || c == '\v' || c == '\f'; });

    // A byte-order mark here is a character before the first element to JUCE's reader, which
    // then finds no element.
    if (end - start >= 3 && std::memcmp (start, "\xef\xbb\xbf", 3) == 0)
        return nullptr;

    if (start == end || end - start > std::numeric_limits<int>::max())
        return nullptr;

    std::string replaced;
    const auto standIns = replaceForbiddenReferences (start, end, replaced);

    if (standIns == StandIns::clash)
        return nullptr;

    if (standIns == StandIns::used)
    {
        start = replaced.data();
        end = start + replaced.size();
    }

    // Told the encoding, expat ignores the one the declaration names: the text is UTF-8 by now.
    const auto parser = XML_ParserCreate ("UTF-8");

    if (parser == nullptr)
        return nullptr;

    std::unique_ptr<juce::XmlElement> result;

    try
    {
        TreeBuilder builder (parser, start, names);
        XML_Parse (parser, start, (int) (end - start), XML_TRUE);
        result = builder.takeResult();

        if (result != nullptr && standIns == StandIns::used)
            restoreOriginals (*result);
    }
    catch (...)
    {
        result = nullptr;
    }

    XML_ParserFree (parser);
    return result;
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parseFile (const juce::File& file, const XmlNames& names)
{
    juce::MemoryBlock data;

    if (! platform::readRegularFile (file, (size_t) maxFileBytes, data))
        return nullptr;

    if (const auto utf16 = utf16AsUtf8 (data))
        return parseText (utf16->data(), utf16->size(), names);

    const auto text = platform::textFromBytes (data);
    return parseText (text.toRawUTF8(), text.getNumBytesAsUTF8(), names);
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parseBinaryContainer (const void* data, int sizeInBytes, const XmlNames& names)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return nullptr;

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    const auto textLength = juce::jmin (sizeInBytes - 8, storedLength);

    if (storedLength <= 0 || textLength > maxFileBytes)
        return nullptr;

    return parseText (static_cast<const char*> (data) + 8, (size_t) textLength, names);
}
}
