#pragma once

#include <juce_core/juce_core.h>

namespace halvex
{
    // juce::JSON::parse for documents from outside the program (the settings file, the maker's
    // version document). JUCE's parser recurses once per nesting level, adds up a number's
    // digits without an overflow check, after a '-' skips white space and takes any character
    // for a digit, and adds each object member with a search through the ones before it. So
    // the text is screened first:
    //  - a document nested deeper or with more object members than any real one, or with
    //    anything but a well-formed JSON number where a number begins (a '-' or a digit outside
    //    strings), gives void, as text that is no JSON does;
    //  - a well-formed number too long for the parser's sums is read as a string of its text.
    // Everything else parses exactly as juce::JSON::parse parses it, in time linear in its length.
    juce::var parseUntrustedJson (const juce::String& text);
}
