#pragma once

// Versions placed around this build's own (the project's VERSION, as halvex::productVersion), for
// the tests of the update check and its notices: they hold whatever the project's VERSION is, so a
// release changes that one line and nothing here.

#include "ProductVersion.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace halvex::test::versions
{

/** The components of a version of plain digits and dots, as the project's VERSION is, padded with
    0 to four. The checker's own, lenient reading is what the tests examine, so it is not used. */
inline std::vector<int> componentsOf (const juce::String& plainVersion)
{
    std::vector<int> components;

    for (const auto& piece : juce::StringArray::fromTokens (plainVersion, ".", ""))
        components.push_back (piece.getIntValue());

    while (components.size() < 4)
        components.push_back (0);

    return components;
}

/** "a.b.c", followed by the later components up to the last one that is not 0. */
inline juce::String textOf (const std::vector<int>& components)
{
    size_t count = 3;

    for (size_t i = 3; i < components.size(); ++i)
        if (components[i] != 0)
            count = i + 1;

    juce::StringArray pieces;

    for (size_t i = 0; i < count; ++i)
        pieces.add (juce::String (i < components.size() ? components[i] : 0));

    return pieces.joinIntoString (".");
}

inline juce::String product()                 { return halvex::productVersion; }
inline std::vector<int> productComponents()   { return componentsOf (product()); }

/** The product version with one of its first four components raised by one and the later ones 0. */
inline juce::String raised (size_t index)
{
    auto components = productComponents();
    components.resize (4);
    ++components[index];

    for (auto i = index + 1; i < components.size(); ++i)
        components[i] = 0;

    return textOf (components);
}

inline juce::String nextMajor()   { return raised (0); }
inline juce::String nextMinor()   { return raised (1); }
inline juce::String nextPatch()   { return raised (2); }
inline juce::String nextFourth()  { return raised (3); }

/** The version just before the product's: its last component that is not 0 lowered by one and
    the later ones of the first three at 9, so a greater later component meets an earlier smaller
    one. Empty for 0.0.0, before which there is none. */
inline juce::String previous()
{
    auto components = productComponents();
    components.resize (4);

    for (auto i = components.size(); i-- > 0;)
    {
        if (components[i] == 0)
            continue;

        --components[i];

        for (auto k = i + 1; k < components.size(); ++k)
            components[k] = k < 3 ? 9 : 0;

        return textOf (components);
    }

    return {};
}

/** Older, though greater further on: the product version with its minor component (its major one
    when the minor is 0) lowered by one and each later one of the first three raised by one.
    Empty when both are 0. */
inline juce::String olderWithGreaterLaterComponents()
{
    auto components = productComponents();
    components.resize (3);

    for (size_t i = 2; i-- > 0;)
    {
        if (components[i] == 0)
            continue;

        --components[i];

        for (auto k = i + 1; k < components.size(); ++k)
            ++components[k];

        return textOf (components);
    }

    return {};
}

} // namespace halvex::test::versions
