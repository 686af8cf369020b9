// The check of the private data JUCE's VST3 wrapper appends to every state block, run before
// the wrapper reads a block from the host.
#include <gtest/gtest.h>

#include "HostileWrapperTrailer.h"
#include "HostileXml.h"
#include "WrapperStateTrailer.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
using namespace halvex::test;
using halvex::WrapperStateTrailer::isSafeToRead;

// The plug-in's own state: an XML document in the container that copyXmlToBinary writes. Every
// trailer in these tests is appended after it.
const std::string body = inBinaryContainer ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <HALVEX abActive=\"1\"/>");

bool safe (const std::string& block)
{
    // The check gets raw bytes and a count, so the empty string is passed as a size of 0.
    return isSafeToRead (block.data(), block.size());
}

std::string written (const juce::ValueTree& tree)
{
    // Serialises the tree in JUCE's binary ValueTree form, so the tests can set framework output
    // byte for byte against the hand-built trees of HostileWrapperTrailer.h.
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return std::string ((const char*) out.getData(), out.getDataSize());
}

TEST (WrapperStateTrailer, TreesWrittenByTheFrameworkPass)
{
    juce::ValueTree wrapperTree ("JUCEPrivateData");
    wrapperTree.setProperty ("Bypass", false, nullptr);
    // Ties the hand-written wrapperPrivateTree to what JUCE itself writes for Bypass = false, so
    // the tests that use it stay in step with the framework.
    EXPECT_EQ (written (wrapperTree), wrapperPrivateTree());
    EXPECT_TRUE (safe (withWrapperTrailer (body, written (wrapperTree))));

    juce::Array<juce::var> inner { 1, "two", 3.5 };
    // An array holding an array, a void and a bool, so the check must walk nested var arrays
    // inside a tree that is not the wrapper's.
    juce::Array<juce::var> outer { juce::var (inner), juce::var(), true };
    juce::MemoryBlock binary ("\0\1\2\3", 4);

    juce::ValueTree everyKind ("Root");
    everyKind.setProperty ("int", 42, nullptr);
    everyKind.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    everyKind.setProperty ("true", true, nullptr);
    everyKind.setProperty ("double", 0.25, nullptr);
    everyKind.setProperty ("string", juce::String (juce::CharPointer_UTF8 ("h\xc3\xa9llo")), nullptr);
    everyKind.setProperty ("binary", binary, nullptr);
    everyKind.setProperty ("array", outer, nullptr);
    everyKind.setProperty ("void", juce::var(), nullptr);

    auto level = everyKind;
    for (int depth = 1; depth <= halvex::WrapperStateTrailer::maxTreeDepth; ++depth)
    {
        juce::ValueTree child ("Level" + juce::String (depth));
        child.setProperty ("d", depth, nullptr);
        level.appendChild (child, nullptr);
        level.appendChild (juce::ValueTree ("Sibling"), nullptr);
        level = child;
    }

    EXPECT_TRUE (safe (withWrapperTrailer (body, written (everyKind))));

    level.appendChild (juce::ValueTree ("OneTooDeep"), nullptr);
    EXPECT_FALSE (safe (withWrapperTrailer (body, written (everyKind))));
}

TEST (WrapperStateTrailer, BlocksWithoutTheMarkerPassAsTheyAre)
{
    // Each block here must pass unchanged. The size is streamed because empty and binary blocks
    // print badly.
    for (const auto& block : { std::string(), std::string ("x"), body, body + "JUCEPrivateDat",
                               std::string (22, '\0') + "JUCEPrivateData", std::string (40, '\xff') })
        EXPECT_TRUE (safe (block)) << block.size() << " bytes";
}

TEST (WrapperStateTrailer, LimitsAreExact)
{
    using namespace halvex::WrapperStateTrailer;

    EXPECT_TRUE (safe (withWrapperTrailer (body, {})));
    // Only the 8-byte zero, a size of 0 and the marker.
    EXPECT_TRUE (safe (withWrapperTrailer ({}, {})));  // the frame alone: nothing for the plug-in
    EXPECT_TRUE (safe (withWrapperTrailer (body, nestedTrees (maxTreeDepth))));
    EXPECT_FALSE (safe (withWrapperTrailer (body, nestedTrees (maxTreeDepth + 1))));
    // Arrays count toward the same depth limit as child trees: the depth at the limit passes, and
    // one more fails.
    EXPECT_TRUE (safe (withWrapperTrailer (body, nestedArrays (maxTreeDepth))));
    EXPECT_FALSE (safe (withWrapperTrailer (body, nestedArrays (maxTreeDepth + 1))));

    // What follows the tree in the private data is never read.
    const auto tree = wrapperPrivateTree();
    // The private data may total maxPrivateDataBytes even when most of it is padding after the
    // tree. One byte more is refused, although the padding itself is never read.
    EXPECT_TRUE (safe (withWrapperTrailer (body, tree + std::string (maxPrivateDataBytes - tree.size(), '\0'))));
    EXPECT_FALSE (safe (withWrapperTrailer (body, tree + std::string (maxPrivateDataBytes - tree.size() + 1, '\0'))));

    // The size may reach back to the very start of the block, not one byte further.
    EXPECT_TRUE (safe (withWrapperTrailer ({}, tree)));
    // With an empty body, a declared size one above the tree's length puts the start of the
    // private data one byte inside the leading zero word.
    EXPECT_FALSE (safe (withWrapperTrailer ({}, tree, tree.size() + 1)));
}

TEST (WrapperStateTrailer, HostileTrailersAreRefused)
{
    // Each case says whether it must be refused, and the check must answer the opposite of that
    // flag.
    for (const auto& c : hostileWrapperTrailers (body))
        EXPECT_EQ (safe (c.block), ! c.refused) << c.what;
}
}

namespace
{
using halvex::WrapperStateTrailer::leaveOutUnknownNames;

std::string withUnknownNamesLeftOut (const std::string& block)
{
    // leaveOutUnknownNames edits the vector in place and may shorten it, so the result is rebuilt
    // from the vector's final length.
    std::vector<char> bytes (block.begin(), block.end());
    leaveOutUnknownNames (bytes);
    return std::string (bytes.begin(), bytes.end());
}

// Names the wrapper's reader never sees: of its tree only "Bypass" is kept, a tree of another
// type goes whole, and blocks that hold nothing else stay exactly as they are.
TEST (WrapperStateTrailer, NamesTheWrapperDoesNotWriteAreLeftOut)
{
    // Builds a tree of the given type with these properties and empty child trees, and returns it
    // as JUCE writes it.
    const auto tree = [] (const char* type, std::initializer_list<std::pair<const char*, juce::var>> properties,
                          std::initializer_list<const char*> children = {})
    {
        juce::ValueTree t (type);
        for (const auto& p : properties)
            t.setProperty (p.first, p.second, nullptr);
        for (auto* child : children)
            t.appendChild (juce::ValueTree (child), nullptr);
        return written (t);
    };

    const auto bypassOn = tree ("JUCEPrivateData", { { "Bypass", true } });
    const auto bypassOff = wrapperPrivateTree();
    const auto noBypass = tree ("JUCEPrivateData", {});

    // A trailer with nothing to drop stays byte for byte, as does the refused block with its
    // declared size of 1 MiB. Names are matched case-sensitively, and a tree of another type is
    // replaced by empty private data.
    const struct { const char* what; std::string block; std::string expected; } cases[] = {
        { "as the wrapper writes it",   withWrapperTrailer (body, bypassOff), withWrapperTrailer (body, bypassOff) },
        { "bypass on",                  withWrapperTrailer (body, bypassOn), withWrapperTrailer (body, bypassOn) },
        { "no trailer",                 body, body },
        { "empty private data",         withWrapperTrailer (body, {}), withWrapperTrailer (body, {}) },
        { "tree without properties",    withWrapperTrailer (body, noBypass), withWrapperTrailer (body, noBypass) },
        { "bytes after the tree",       withWrapperTrailer (body, bypassOn + "xyz"), withWrapperTrailer (body, bypassOn + "xyz") },
        { "more properties",            withWrapperTrailer (body, tree ("JUCEPrivateData", { { "zz", 1 }, { "Bypass", true }, { "a", "x" } })),
                                        withWrapperTrailer (body, bypassOn) },
        { "only other properties",      withWrapperTrailer (body, tree ("JUCEPrivateData", { { "zz", 1 } })), withWrapperTrailer (body, noBypass) },
        { "bypass in another case",     withWrapperTrailer (body, tree ("JUCEPrivateData", { { "bypass", true } })), withWrapperTrailer (body, noBypass) },
        { "children",                   withWrapperTrailer (body, tree ("JUCEPrivateData", { { "Bypass", true } }, { "Child", "Other" })),
                                        withWrapperTrailer (body, bypassOn) },
        { "another type",               withWrapperTrailer (body, tree ("Other", { { "Bypass", true } })), withWrapperTrailer (body, {}) },
        { "the plug-in's block empty",  withWrapperTrailer ({}, tree ("Other", {})), withWrapperTrailer ({}, {}) },
        { "a refused block",            withWrapperTrailer (body, tree ("Other", {}), 1 << 20), withWrapperTrailer (body, tree ("Other", {}), 1 << 20) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (withUnknownNamesLeftOut (c.block), c.expected) << c.what;

    // Of two "Bypass" properties the wrapper's reader keeps the later one; so does the cut tree.
    const auto twice = std::string ("JUCEPrivateData\0" "\x01\x03" "Bypass\0" "\x01\x01\x02" "x\0" "\x00" "Bypass\0" "\x01\x01\x03" "\x00", 42);
    const auto cut = withUnknownNamesLeftOut (withWrapperTrailer (body, twice));
    // The cut tree holds the single later property and equals wrapperPrivateTree, which is 29
    // bytes instead of 42.
    EXPECT_EQ (cut, withWrapperTrailer (body, std::string ("JUCEPrivateData\0" "\x01\x01" "Bypass\0" "\x01\x01\x03" "\x00", 29)));
    // The trailer is still accepted after the cut, so the declared size must have been rewritten
    // to the shorter private data.
    EXPECT_TRUE (safe (cut));
}

// A private tree of as many distinct names as its 64 KiB hold comes out with none of them.
TEST (WrapperStateTrailer, ATreeOfDistinctNamesKeepsNoneOfThem)
{
    const auto many = wrapperTreeWithDistinctNames (6000);
    // 6000 distinct names plus "Bypass".
    EXPECT_EQ (juce::ValueTree::readFromData (many.data(), many.size()).getNumProperties(), 6001);

    const auto block = withWrapperTrailer (body, many);
    ASSERT_TRUE (safe (block));

    const auto cut = withUnknownNamesLeftOut (block);
    // Skips the body and the leading 8-byte zero, then drops the trailing 8-byte size and the
    // 15-byte marker: the length is cut.size() − body.size() − 31.
    const auto privateData = cut.substr (body.size() + 8, cut.size() - body.size() - 8 - 8 - 15);
    const auto read = juce::ValueTree::readFromData (privateData.data(), privateData.size());
    EXPECT_EQ (read.getType().toString(), "JUCEPrivateData");
    EXPECT_EQ (read.getNumProperties(), 1);
    // The default given is true, so reading false shows that "Bypass" survived with its own value.
    EXPECT_FALSE ((bool) read.getProperty ("Bypass", true));
}
}
