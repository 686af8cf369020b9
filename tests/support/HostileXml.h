#pragma once

// XML documents that crash, hang or exhaust a reader that is not made for untrusted text, and
// their relatives, around a given root element. The preset file and state block tests (and the
// hosted plug-in's) read each of them in a child process with a limit that catches a hang
// (IsolatedRun.h). What names no document read before has held cost is measured where such
// documents come one after another (the preset folder and state block sequence tests).

#include <string>
#include <vector>

namespace halvex::test
{
struct HostileDocument
{
    std::string what;
    std::string text;
    bool readable;  // well-formed and within the reader's limits: it loads like any other
};

// Element or attribute names of four letters, a different one for each index up to 52^4.
inline std::string distinctName (int index)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name;
    for (int i = 0; i < 4; ++i, index /= 52)
        name += letters[index % 52];
    return name;
}

// count empty elements, each named as no other: distinctName (first) onwards.
inline std::string distinctElements (int first, int count)
{
    std::string text;
    text.reserve ((size_t) count * 7);
    for (int i = first; i < first + count; ++i)
        text += "<" + distinctName (i) + "/>";
    return text;
}

// numElements elements "e", each with attributesPerElement empty attributes named as no other.
inline std::string elementsWithDistinctAttributes (int first, int numElements, int attributesPerElement)
{
    std::string text;
    for (int e = 0; e < numElements; ++e)
    {
        text += "<e";
        for (int a = 0; a < attributesPerElement; ++a)
            text += " " + distinctName (first + e * attributesPerElement + a) + "=\"\"";
        text += "/>";
    }
    return text;
}

// The controls of the two above: as many bytes, with one name over and over.
inline std::string repeatingElements (int count)
{
    std::string text;
    text.reserve ((size_t) count * 7);
    for (int i = 0; i < count; ++i)
        text += "<" + distinctName (0) + "/>";
    return text;
}

inline std::string elementsWithRepeatingAttributes (int numElements, int attributesPerElement)
{
    const auto one = elementsWithDistinctAttributes (0, 1, attributesPerElement);
    std::string text;
    text.reserve (one.size() * (size_t) numElements);
    for (int e = 0; e < numElements; ++e)
        text += one;
    return text;
}

// Names that no document read so far has held cost little beyond their bytes: the reader must
// not gather them anywhere that grows with every name seen, such as JUCE's string pool. Reading
// documents of such names one after another costs at most this many times the processor time of
// reading as many documents of the same sizes whose names repeat (measured: 1.5 to 7 times, the
// parser's own table of the names in one document; a reader that gathers them takes from 12 to
// hundreds of times as long).
constexpr double distinctNamesCostBound = 25.0;

inline std::string repeated (const std::string& piece, int times)
{
    std::string result;
    result.reserve (piece.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

// The container JUCE's AudioProcessor::copyXmlToBinary writes: magic number, the text's length as a
// 32-bit little-endian number, the text, a zero byte.
inline std::string inBinaryContainer (const std::string& text)
{
    std::string block = "VC2!";
    for (int shift = 0; shift < 32; shift += 8)
        block += (char) ((text.size() >> shift) & 0xff);
    return block + text + '\0';
}

// rootTag with one attribute (e.g. name="x") that shows whether the document was read.
inline std::vector<HostileDocument> hostileDocuments (const std::string& rootTag, const std::string& attribute)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const auto open = "<" + rootTag + " " + attribute;
    const auto close = "</" + rootTag + ">";
    const auto valid = declaration + open + "/>\n";

    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"ha\">";
    for (int i = 1; i <= 12; ++i)
        laughs += "<!ENTITY l" + std::to_string (i) + " \"" + repeated ("&l" + std::to_string (i - 1) + ";", 10) + "\">";
    laughs += "]>";

    return {
        { "entity that refers to itself",      "<!DOCTYPE x [<!ENTITY a \"&a;\">]>" + open + " other=\"&a;\"/>", false },
        { "entity that refers to itself after text", "<!DOCTYPE x [<!ENTITY a \"&xa;\"><!ENTITY xa \"x&a;\">]>" + open + " other=\"&a;\"/>", false },
        { "entity that refers to itself in text", "<!DOCTYPE x [<!ENTITY a \"x&a;\">]>" + open + ">&a;" + close, false },
        { "two entities that refer to each other", "<!DOCTYPE x [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>" + open + " other=\"&a;\"/>", false },
        { "entity expansion (a billion laughs)", laughs + open + ">&l12;" + close, false },
        { "external entity",                   "<!DOCTYPE x [<!ENTITY e SYSTEM \"/dev/zero\">]>" + open + ">&e;" + close, false },
        { "parameter entity",                  "<!DOCTYPE x [<!ENTITY % p \"<!ENTITY a 'x'>\"> %p;]>" + open + " other=\"&a;\"/>", false },
        { "document type without entities",    "<!DOCTYPE " + rootTag + ">" + open + "/>", false },
        { "undeclared entity",                 open + " other=\"&nothing;\"/>", false },
        { "elements nested 100,000 deep",      open + ">" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + close, false },
        { "open tags never closed",            open + ">" + repeated ("<a>", 100000), false },
        { "nesting through comments in tags",  open + ">" + repeated ("<a<!---->>", 100000) + close, false },
        { "nesting through instructions in tags", open + ">" + repeated ("<a <?x?>>", 100000) + close, false },
        { "elements nested 200 deep",          open + ">" + repeated ("<a>", 200) + repeated ("</a>", 200) + close, true },
        { "elements nested 300 deep",          open + ">" + repeated ("<a>", 300) + repeated ("</a>", 300) + close, false },
        { "instruction followed by text",      declaration + open + "><?x?>a" + close, true },
        { "instructions and text between elements", declaration + open + ">" + repeated ("<?x y?>t<b/>", 1000) + close, true },
        { "base64 attribute with a negative size", open + " base64:x=\"-1.AAAA\"/>", false },
        { "base64 attribute with a huge size", open + " base64:x=\"18446744073709551615.AAAA\"/>", false },
        { "base64 attribute of 4 GB",          open + " base64:x=\"4294967295.AAAA\"/>", false },
        { "base64 attribute on a child",       open + "><PARAM id=\"decay\" base64:value=\"-1.AAAA\"/>" + close, false },
        { "text cut short in a tag",           valid.substr (0, valid.size() / 2), false },
        { "text cut short in the element",     declaration + open + "><a>text", false },
        { "text cut short in a reference",     open + " other=\"&#12", false },
        { "nothing but white space",           " \r\n\t ", false },
        { "binary garbage",                    std::string ("\x00\x01\xfe\xff\x80<\xc0\x3e\xf0\x9f", 10) + repeated ("\xff\x00\x3c\x80", 200), false },
        { "garbage behind a valid start",      declaration + open + " \xff\xfe\x80=\"x\"/>", false },
        { "a million empty elements",          open + ">" + repeated ("<a/>", 1000000) + close, false },
        { "2,000 attributes on one element",   open + [] { std::string s; for (int i = 0; i < 2000; ++i) s += " a" + std::to_string (i) + "=\"\""; return s; }() + "/>", false },
        { "a UTF-8 byte-order mark alone",     "\xef\xbb\xbf", false },
        { "a UTF-8 byte-order mark and one byte", "\xef\xbb\xbf<", false },
        { "a little-endian UTF-16 byte-order mark alone", "\xff\xfe", false },
        { "a big-endian UTF-16 byte-order mark alone", "\xfe\xff", false },
        { "text after the element",            valid + "junk < & >", true },
        { "white space before the declaration", "\n \t" + valid, true },
        { "140,000 distinct element names",    open + ">" + distinctElements (0, 140000) + close, true },
        { "63 elements of 1,024 distinct attribute names", open + ">" + elementsWithDistinctAttributes (0, 63, 1024) + close, true },
        { "524,286 distinct element names (3.7 MB)", open + ">" + distinctElements (0, 524286) + close, false },
        { "exactly a megabyte",                declaration + open + ">" + "<!--" + repeated ("x", (1 << 20) - (int) (declaration.size() + open.size() + 8 + close.size())) + "-->" + close, true },
        { "one byte more than a megabyte",     declaration + open + ">" + "<!--" + repeated ("x", (1 << 20) - (int) (declaration.size() + open.size() + 7 + close.size())) + "-->" + close, false },
    };
}
}
