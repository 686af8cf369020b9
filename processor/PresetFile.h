#pragma once

#include "Preset.h"

#include <optional>

namespace halvex
{
    // File name extension of preset files, matched without regard to letter case when scanning.
    inline constexpr const char* presetFileExtension = ".halvexpreset";

    // The whole text of a preset file: XML declaration, an empty line and the "HalvexPreset"
    // element in JUCE's default text format ("\r\n" line ends, attributes wrapped at 60).
    juce::String presetToFileText (const Preset& preset);

    // Reads one element: mode and numbers from their attributes, clamped into range; absent ones
    // keep the fresh value. A missing "name" takes fallbackName.
    Preset presetFromElement (const juce::XmlElement& element, const juce::String& fallbackName, bool isUser);

    // Parses one preset file. Nothing when it cannot be read, is not XML or has another root.
    std::optional<Preset> readPresetFile (const juce::File& file, bool isUser);

    // Reads the text of a preset file as readPresetFile reads a file holding it as UTF-8.
    std::optional<Preset> readPresetText (const juce::String& text, const juce::String& fallbackName, bool isUser);

    // Writes the text to a hidden temporary file beside the target and then moves it over the
    // target, so a reader never sees a half-written preset and a failed write leaves the old file.
    bool replaceFileWithText (const juce::File& target, const juce::String& text);
}
