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

const std::string body = inBinaryContainer ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <HALVEX abActive=\"1\"/>");

bool safe (const std::string& block)
{
    return isSafeToRead (block.data(), block.size());
}

std::string written (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return std::string ((const char*) out.getData(), out.getDataSize());
}

TEST (WrapperStateTrailer, TreesWrittenByTheFrameworkPass)
{
    juce::ValueTree wrapperTree ("JUCEPrivateData");
    wrapperTree.setProperty ("Bypass", false, nullptr);
    EXPECT_EQ (written (wrapperTree), wrapperPrivateTree());
    EXPECT_TRUE (safe (withWrapperTrailer (body, written (wrapperTree))));

    juce::Array<juce::var> inner { 1, "two", 3.5 };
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
    for (const auto& block : { std::string(), std::string ("x"), body, body + "JUCEPrivateDat",
                               std::string (22, '\0') + "JUCEPrivateData", std::string (40, '\xff') })
        EXPECT_TRUE (safe (block)) << block.size() << " bytes";
}

TEST (WrapperStateTrailer, LimitsAreExact)
{
    using namespace halvex::WrapperStateTrailer;

    EXPECT_TRUE (safe (withWrapperTrailer (body, {})));
    EXPECT_TRUE (safe (withWrapperTrailer ({}, {})));  // the frame alone: nothing for the plug-in
    EXPECT_TRUE (safe (withWrapperTrailer (body, nestedTrees (maxTreeDepth))));
    EXPECT_FALSE (safe (withWrapperTrailer (body, nestedTrees (maxTreeDepth + 1))));
    EXPECT_TRUE (safe (withWrapperTrailer (body, nestedArrays (maxTreeDepth))));
    EXPECT_FALSE (safe (withWrapperTrailer (body, nestedArrays (maxTreeDepth + 1))));

    // What follows the tree in the private data is never read.
    const auto tree = wrapperPrivateTree();
    EXPECT_TRUE (safe (withWrapperTrailer (body, tree + std::string (maxPrivateDataBytes - tree.size(), '\0'))));
    EXPECT_FALSE (safe (withWrapperTrailer (body, tree + std::string (maxPrivateDataBytes - tree.size() + 1, '\0'))));

    // The size may reach back to the very start of the block, not one byte further.
    EXPECT_TRUE (safe (withWrapperTrailer ({}, tree)));
    EXPECT_FALSE (safe (withWrapperTrailer ({}, tree, tree.size() + 1)));
}

TEST (WrapperStateTrailer, HostileTrailersAreRefused)
{
    for (const auto& c : hostileWrapperTrailers (body))
        EXPECT_EQ (safe (c.block), ! c.refused) << c.what;
}
}
