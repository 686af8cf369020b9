#include "PresetFileName.h"

#include "PresetFile.h"

namespace halvex
{
namespace
{
    // Linux file systems take at most 255 bytes for one file name.
    constexpr size_t maxFileNameBytes = 255;

    // replaceFileWithText writes through juce::TemporaryFile, whose hidden file beside the target
    // is named "." + the target's name without extension + "_temp" + up to 8 hex digits + the
    // extension. Should that name already exist, JUCE appends a number: room for four more.
    constexpr size_t temporaryNameExtraBytes = 1 + 5 + 8 + 4;

    // U+0001 to U+001F and U+007F (a juce::String never holds U+0000).
    const juce::String& controlCharacters()
    {
        static const juce::String characters = []
        {
            juce::String s;
            for (juce::juce_wchar c = 1; c < 0x20; ++c)
                s += c;
            return s + juce::String::charToString (0x7f);
        }();
        return characters;
    }
}

juce::String withoutSurrogates (const juce::String& text)
{
    const auto isHigh = [] (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; };
    const auto isLow  = [] (juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; };

    juce::MemoryOutputStream result;
    bool replaced = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (isHigh (c) && isLow (*p))
        {
            c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);
            replaced = true;
        }
        else if (isHigh (c) || isLow (c))
        {
            c = 0xfffd;
            replaced = true;
        }

        result.appendUTF8Char (c);
    }

    return replaced ? result.toUTF8() : text;
}

juce::String makePresetFileName (const juce::String& presetName)
{
    const juce::String extension (presetFileExtension);
    const auto maxStemBytes = maxFileNameBytes - temporaryNameExtraBytes - extension.getNumBytesAsUTF8();

    const auto legal = juce::File::createLegalFileName (presetName.removeCharacters (controlCharacters()));

    // Whole characters only: a cut inside a UTF-8 sequence would make the name invalid.
    const auto start = legal.getCharPointer();
    auto end = start;

    while (! end.isEmpty())
    {
        auto next = end;
        next.getAndAdvance();

        if ((size_t) (next.getAddress() - start.getAddress()) > maxStemBytes)
            break;

        end = next;
    }

    return juce::String (start, end) + extension;
}
}
