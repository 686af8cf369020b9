#pragma once

// State blocks whose VST3 wrapper trailer (the private data JUCE's wrapper appends to every
// block: an int64 zero, a value tree in JUCE's binary form, the tree's size as an int64, then
// "JUCEPrivateData") sends the wrapper's reader outside the block, into deep recursion or into
// counts the block cannot hold. The wrapper-trailer check and the hosted plug-in's tests use
// them; each is read in a child process with a time limit (IsolatedRun.h).

#include <cstdint>
#include <string>
#include <vector>

namespace halvex::test
{
struct HostileTrailer
{
    std::string what;
    std::string block;
    bool refused = true;  // false: the wrapper reads it safely, and the plug-in finds nothing usable
};

inline std::string littleEndian64 (uint64_t value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += (char) ((value >> (8 * i)) & 0xff);
    return bytes;
}

// body, then the trailer holding privateData, its size given as declaredSize.
inline std::string withWrapperTrailer (const std::string& body, const std::string& privateData, uint64_t declaredSize)
{
    return body + littleEndian64 (0) + privateData + littleEndian64 (declaredSize) + "JUCEPrivateData";
}

inline std::string withWrapperTrailer (const std::string& body, const std::string& privateData)
{
    return withWrapperTrailer (body, privateData, privateData.size());
}

// The tree the wrapper writes for a plug-in without a bypass parameter of its own.
inline std::string wrapperPrivateTree()
{
    // "JUCEPrivateData", one property "Bypass" = false (a value of one byte: the false marker),
    // no children.
    return std::string ("JUCEPrivateData\0" "\x01\x01" "Bypass\0" "\x01\x01\x03" "\x00", 29);
}

// A tree of empty trees named "a", each holding the next, depth levels below the root.
inline std::string nestedTrees (int depth)
{
    std::string bytes;
    for (int i = 0; i < depth; ++i)
        bytes += std::string ("a\0" "\x00" "\x01\x01", 5);
    return bytes + std::string ("a\0" "\x00" "\x00", 4);
}

// A tree with one property whose value is an array holding an array ... depth levels deep.
inline std::string nestedArrays (int depth)
{
    std::string bytes ("a\0" "\x01\x01" "p\0", 6);
    for (int i = 0; i < depth; ++i)
        bytes += std::string ("\x01\x01" "\x07" "\x01\x01", 5);  // a value of one byte: an array of one
    return bytes + std::string ("\x00" "\x00", 2);                 // the innermost value is empty; no children
}

// The wrapper's own tree with count more boolean properties, each named as no other ("p0",
// "p1", ...), before its "Bypass" (false); count below 65,536.
inline std::string wrapperTreeWithDistinctNames (int count)
{
    const auto numProperties = count + 1;
    std::string bytes ("JUCEPrivateData\0" "\x02", 17);
    bytes += (char) (numProperties & 0xff);
    bytes += (char) (numProperties >> 8);
    for (int i = 0; i < count; ++i)
        bytes += "p" + std::to_string (i) + std::string ("\0" "\x01\x01\x03", 4);
    return bytes + std::string ("Bypass\0" "\x01\x01\x03" "\x00", 11);
}

inline std::vector<HostileTrailer> hostileWrapperTrailers (const std::string& body)
{
    const auto tree = wrapperPrivateTree();
    const auto valid = withWrapperTrailer (body, tree);

    auto corruptedTail = valid;
    corruptedTail[corruptedTail.size() - 20] = '\x01';   // the size's fourth byte: 16 MiB more

    return {
        { "private data size 0x7fff0000",        withWrapperTrailer (body, tree, 0x7fff0000u) },
        { "private data size 2^63",              withWrapperTrailer (body, tree, uint64_t (1) << 63) },
        { "private data size 2^64 - 1",          withWrapperTrailer (body, tree, ~uint64_t (0)) },
        { "private data size one byte too big",  withWrapperTrailer (body, tree, valid.size() - 31 + 1) },
        { "private data size from a corrupted block", corruptedTail },
        { "private data size pointing into the text", withWrapperTrailer (body, tree, tree.size() + body.size() / 2), false },
        { "marker alone, no room for the sizes", littleEndian64 (0) + "JUCEPrivateData" },
        { "marker after a size of zero and no leading zero", body.substr (0, 3) + littleEndian64 (0) + "JUCEPrivateData" },
        { "private tree nested 200,000 deep",    withWrapperTrailer (body, nestedTrees (200000)) },
        { "private tree nested 33 deep",         withWrapperTrailer (body, nestedTrees (33)) },
        { "private arrays nested 200,000 deep",  withWrapperTrailer (body, nestedArrays (200000)) },
        { "private arrays nested 33 deep",       withWrapperTrailer (body, nestedArrays (33)) },
        { "private tree of 2^31 - 1 properties", withWrapperTrailer (body, std::string ("a\0" "\x04\xff\xff\xff\x7f", 7)) },
        { "private tree of 2^31 - 1 children",   withWrapperTrailer (body, std::string ("a\0" "\x00" "\x04\xff\xff\xff\x7f", 8)) },
        { "private array of 2^31 - 1 values",    withWrapperTrailer (body, std::string ("a\0" "\x01\x01" "p\0" "\x01\x01" "\x07" "\x04\xff\xff\xff\x7f", 13)) },
        { "private binary value of 2 GB",        withWrapperTrailer (body, std::string ("a\0" "\x01\x01" "p\0" "\x04\xff\xff\xff\x7f" "\x08", 12)) },
        { "private tree with a negative count",  withWrapperTrailer (body, std::string ("a\0" "\x84\x00\x00\x00\x80" "\x00", 8)) },
        { "private tree cut short",              withWrapperTrailer (body, tree.substr (0, tree.size() - 3)) },
        { "private tree of garbage",             withWrapperTrailer (body, std::string (64, '\xff')) },
        { "private tree with an empty name",     withWrapperTrailer (body, std::string ("\0" "\x00" "\x00", 3)) },
        { "private data larger than 64 KiB",     withWrapperTrailer (body, tree + std::string (65536, '\0')) },
    };
}
}
