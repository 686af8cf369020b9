// The XML reader for untrusted text: valid documents give exactly the tree JUCE's own reader
// gives, and its limits hold at their edges. Hostile documents are in the preset file and state
// block tests.
#include <gtest/gtest.h>

#include "PresetFile.h"
#include "SafeXmlReader.h"
#include "ScopedAppDataFolders.h"

#include <algorithm>
#include <string>

using halvex::SafeXmlReader;
using halvex::XmlNames;

namespace
{
// Every name a tree holds, by place: what a format that uses all of them would list.
void addNamesOf (const juce::XmlElement& element, XmlNames& names)
{
    // Each attribute name is recorded once, in the order first met, so a name repeated across
    // elements that share an entry is not listed twice.
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (std::find (names.attributes.begin(), names.attributes.end(), element.getAttributeName (i).toStdString()) == names.attributes.end())
            names.attributes.push_back (element.getAttributeName (i).toStdString());

    // Children merge by tag. Every element with the same tag under the same entry shares one
    // XmlNames, which then holds the union of their attributes and children.
    for (auto* child : element.getChildIterator())
    {
        // Text nodes have no name to list, so they are skipped.
        if (child->isTextElement())
            continue;

        const auto tag = child->getTagName().toStdString();
        auto found = std::find_if (names.children.begin(), names.children.end(), [&tag] (const XmlNames& n) { return n.tag == tag; });

        // An unseen tag gets an empty entry appended. `insert` returns its iterator, so the
        // recursion below fills the entry it just made.
        if (found == names.children.end())
            found = names.children.insert (names.children.end(), XmlNames { tag, {}, {} });

        addNamesOf (*child, *found);
    }
}

// Builds a names list that keeps everything in the given tree, so SafeXmlReader leaves nothing out
// and its result can be compared against JUCE's whole tree. A null element gives an empty tag and
// empty lists.
XmlNames namesOf (const juce::XmlElement* element)
{
    XmlNames names;
    if (element != nullptr)
    {
        names.tag = element->getTagName().toStdString();
        addNamesOf (*element, names);
    }
    return names;
}

// The root "a" alone.
const XmlNames rootA { "a", {}, {} };

// Passes the text's exact byte count, so embedded zero bytes reach the reader rather than ending
// the text.
std::unique_ptr<juce::XmlElement> parse (const std::string& text, const XmlNames& names = rootA)
{
    return SafeXmlReader::parseText (text.data(), text.size(), names);
}

std::string asText (const juce::XmlElement* element)
{
    // Serialised without the header so two trees compare by content alone. "(none)" marks a null
    // tree in failure output.
    return element == nullptr ? "(none)" : element->toString (juce::XmlElement::TextFormat().withoutHeader()).toStdString();
}

// JUCE's tree is asserted first: a document JUCE rejects is a bad entry in the case list, not
// something to match. Both the structural check, which counts attribute order, and the serialised
// text must agree.
void expectSameTree (const juce::XmlElement* ours, const juce::XmlElement* juces, const std::string& what)
{
    ASSERT_NE (juces, nullptr) << what;
    ASSERT_NE (ours, nullptr) << what;
    EXPECT_TRUE (ours->isEquivalentTo (juces, false)) << what << "\n ours: " << asText (ours) << "\n JUCE: " << asText (juces);
    EXPECT_EQ (asText (ours), asText (juces)) << what;
}

// Writes the two-byte order marker for the chosen endianness, then each ASCII char as a 16-bit
// unit with a zero high byte. For example, "ab" little-endian gives the marker plus "a\0b\0".
std::string utf16 (const std::string& ascii, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (auto c : ascii)
        bytes += bigEndian ? std::string { '\0', c } : std::string { c, '\0' };
    return bytes;
}
}

// JUCE parses each document first. The names list built from its result makes SafeXmlReader keep
// everything, so any difference lies in the reading itself.
TEST (SafeXmlReader, ValidDocumentsGiveTheTreeJuceBuilds)
{
    halvex::Preset preset;
    // Mixes quotes, ampersand, angle brackets, tab, line breaks, a control character and
    // multi-byte UTF-8, so the written preset file carries escaped and encoded text.
    preset.name = juce::String::fromUTF8 ("Odd \"name\" & <tags> 'quoted' \xc3\xa9\xe2\x82\xac\t\n\r\x07 \xf0\x9f\x98\x80");
    preset.author = "A. Author";
    const auto presetText = halvex::presetToFileText (preset).toStdString();

    // Covers whitespace between elements, comments, CDATA, both quote styles, line breaks and
    // references in attributes, a declared non-UTF-8 encoding, leading whitespace, content after
    // the root, processing instructions and prefixed names.
    const std::string documents[] = {
        presetText,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <HALVEX abActive=\"0\" presetName=\"Init\" slotA=\"0.1 0.2\" slotB=\"\">"
            "<PARAM id=\"decay\" value=\"2.700000047683716\"/><PARAM id=\"mode\" value=\"2.0\"/></HALVEX>",
        "<a>  <b/>\r\n\t<c/>  </a>",
        "<a> x <b/> y </a>",
        "<a>x<!-- comment -->y<!-- -->  </a>",
        "<a> <!-- c --> <b/> <!-- d --> z</a>",
        "<a><![CDATA[ <raw> & \r\n stays ]]></a>",
        "<a><![CDATA[]]><![CDATA[  ]]></a>",
        "<a>x<![CDATA[y]]>z</a>",
        "<a b='single' c=\"it's\" d='say \"hi\"'/>",
        "<a b=\"tab\there\" c=\"line\r\nbreak\" d=\"lf\nonly\" e=\"cr\ronly\" f=\"&#9;&#10;&#13; \"/>",
        "<a\n  b = \"spaced\"\r\n\tc\t=\t'x y'\n/>",
        "<a b=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x1F600;&#xe9;\"/>",
        "<a>&amp;&lt;&#169; &#x20AC;</a>",
        "<a b=\"&#1;&#31;&#xB;\">&#7;</a>",
        "<a b=\"&#7;\"><![CDATA[&#7; &amp;]]></a>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xc3\xa9\"/>",
        "\n\n \t<?xml version=\"1.0\"?>\n<a/>",
        "<a/><b/>",
        "<a/>trailing < & text",
        "<!-- first --><?pi x?>\n<a/>",
        "<a>line1\r\nline2\rline3\n</a>",
        "<a><b><c d=\"1\"/></b>text<e/></a>",
        "<a>\xe2\x80\x83</a>",
        "<a>x<?pi?></a>",
        "<a>x<?pi?>  <b/></a>",
        "<a:b c:d=\"namespaced\" xmlns:a=\"urn:x\"/>",
    };

    for (const auto& text : documents)
    {
        const auto juces = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
        expectSameTree (parse (text, namesOf (juces.get())).get(), juces.get(), text);
    }

    // Files are decoded first, as JUCE decodes a file into a string.
    ScopedAppDataFolders scratch ("halvex-xml");
    const std::string plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HalvexPreset name=\"Hall\" decay=\"3.0\"/>\n";
    // The same document as raw file bytes in several encodings. `loadFileAsString` decides what
    // JUCE sees, and `parseFile` must reach the same tree from the bytes.
    const std::string files[] = {
        plain,
        "\xef\xbb\xbf" + plain,
        utf16 (plain, false),
        utf16 (plain, true),
        "<HalvexPreset name=\"Caf\xe9 \x80\"/>",  // not UTF-8: read as Windows-1252
    };

    for (const auto& bytes : files)
    {
        // Every case overwrites the same file in the scratch folder.
        const auto file = scratch.root.getChildFile ("file.xml");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        const auto juces = juce::parseXML (file.loadFileAsString());
        expectSameTree (SafeXmlReader::parseFile (file, namesOf (juces.get())).get(), juces.get(), bytes);
    }
}

// For each limit, a document exactly at the limit parses and one unit over returns null.
TEST (SafeXmlReader, LimitsHoldAtTheirEdges)
{
    // For example, `nested (2)` gives "<a><a></a></a>", which is two levels deep.
    const auto nested = [] (int levels)
    {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<a>";
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return text;
    };
    // For example, `attributes (2)` gives `<a n0="" n1=""/>`.
    const auto attributes = [] (int count)
    {
        std::string text = "<a";
        for (int i = 0; i < count; ++i)
            text += " n" + std::to_string (i) + "=\"\"";
        return text + "/>";
    };

    EXPECT_NE (parse (nested (SafeXmlReader::maxDepth)), nullptr);
    EXPECT_EQ (parse (nested (SafeXmlReader::maxDepth + 1)), nullptr);
    EXPECT_NE (parse (attributes (SafeXmlReader::maxAttributesPerElement)), nullptr);
    EXPECT_EQ (parse (attributes (SafeXmlReader::maxAttributesPerElement + 1)), nullptr);

    std::string many = "<a>";
    for (int i = 1; i < SafeXmlReader::maxElements; ++i)
        many += "<b/>";
    EXPECT_NE (parse (many + "</a>"), nullptr);
    EXPECT_EQ (parse (many + "<b/></a>"), nullptr);

    // A reference to a stand-in for a control character cannot be told apart from the stand-in.
    EXPECT_NE (parse ("<a b=\"&#x10F007;\"/>"), nullptr);
    // The same large reference alone parses; only its pairing with a control-character reference
    // is rejected.
    EXPECT_EQ (parse ("<a b=\"&#7;&#x10F007;\"/>"), nullptr);
}

// Only what the names list is kept, with everything else as if the document did not hold it;
// the limits count what is left out too.
TEST (SafeXmlReader, KeepsOnlyTheListedNames)
{
    // Root "Root" with attributes keep and both; "child" directly under Root with attribute both;
    // "leaf" only under child.
    const XmlNames names { "Root", { "keep", "both" }, { { "child", { "both" }, { { "leaf", {}, {} } } } } };

    // The second and fourth cases show the root tag matched without regard to case while child
    // tags must match exactly. Text and CDATA inside a left-out element go with it. A left-out
    // element must still be well formed: an unclosed `<x>` or the rejected attribute fails the
    // whole parse.
    const struct { const char* text; const char* expected; } cases[] = {
        { "<Root keep=\"1\" drop=\"2\" both=\"3\"/>",                   "<Root keep=\"1\" both=\"3\"/>" },
        { "<ROOT keep=\"1\"/>",                                         "<ROOT keep=\"1\"/>" },
        { "<Root><child both=\"1\" keep=\"2\"/></Root>",                  "<Root><child both=\"1\"/></Root>" },
        { "<Root><Child/><other><child/></other><child><leaf/><child/></child></Root>", "<Root><child><leaf/></child></Root>" },
        { "<Root>a<x>b<![CDATA[c]]><y/>d</x>e</Root>",                    "<Root>ae</Root>" },
        { "<Root><x><![CDATA[<child/>]]></x><child/></Root>",             "<Root><child/></Root>" },
        { "<Root><x base=\"&amp;&#7;\">&#7;<child/></x></Root>",           "<Root/>" },
        { "<Other keep=\"1\"/>",                                        nullptr },
        { "<Root><x></Root>",                                           nullptr },
        { "<Root><x base64:y=\"1.AA\"/></Root>",                          nullptr },
    };

    for (const auto& c : cases)
    {
        const auto tree = parse (c.text, names);
        // A null expectation means the whole parse must fail.
        if (c.expected == nullptr)
        {
            EXPECT_EQ (tree, nullptr) << c.text;
            continue;
        }

        ASSERT_NE (tree, nullptr) << c.text;
        // `singleLine` keeps the expected strings free of line breaks.
        EXPECT_EQ (tree->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), c.expected) << c.text;
    }

    // One `<a>` plus levels - 1 `<x>`, so the depth equals `levels`; for example, 3 gives
    // "<a><x><x></x></x></a>". No `<x>` is in rootA, so all are left out, yet the depth limit
    // still counts them.
    const auto nestedInLeftOut = [] (int levels)
    {
        std::string text = "<a>";
        for (int i = 1; i < levels; ++i)
            text += "<x>";
        for (int i = 1; i < levels; ++i)
            text += "</x>";
        return text + "</a>";
    };
    EXPECT_NE (parse (nestedInLeftOut (SafeXmlReader::maxDepth)), nullptr);
    EXPECT_EQ (parse (nestedInLeftOut (SafeXmlReader::maxDepth + 1)), nullptr);
}
