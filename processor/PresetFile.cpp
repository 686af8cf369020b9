#include "PresetFile.h"

#include "DecimalText.h"
#include "SafeXmlReader.h"

#include <cmath>

namespace halvex
{
namespace
{
    const char* const rootTag = "HalvexPreset";

    int readMode (const juce::XmlElement& element)
    {
        // Exact match after upper-casing: surrounding spaces make an unknown mode.
        const auto text = element.getStringAttribute ("mode", "PLATE").toUpperCase();

        for (size_t i = 0; i < presetModeNames.size(); ++i)
            if (text == presetModeNames[i])
                return (int) i;

        return 2;
    }

    // Everything before the last point of the file name; a name that starts with its only
    // point gives an empty text.
    juce::String fileNameWithoutExtension (const juce::File& file)
    {
        const auto fileName = file.getFileName();
        const auto lastDot = fileName.lastIndexOfChar ('.');
        return lastDot >= 0 ? fileName.substring (0, lastDot) : fileName;
    }

    // The one element of a preset file with the attributes it is read from.
    const XmlNames& presetFileNames()
    {
        static const XmlNames names = []
        {
            XmlNames n { rootTag, { "name", "author", "mode" }, {} };
            for (const auto& field : presetNumberFields)
                n.attributes.push_back (field.id);
            return n;
        }();
        return names;
    }

    float readNumber (const juce::XmlElement& element, const PresetNumberField& field, float freshValue)
    {
        if (! element.hasAttribute (field.id))
            return freshValue;

        const auto value = readDecimal (element.getStringAttribute (field.id));

        // "nan" parses as a number but must never reach a parameter.
        if (std::isnan (value))
            return freshValue;

        // Clamped before narrowing: a double beyond float range has no float to become.
        return value < (double) field.minimum ? field.minimum
             : value > (double) field.maximum ? field.maximum
                                              : (float) value;
    }
}

juce::String presetToFileText (const Preset& preset)
{
    juce::XmlElement element (rootTag);
    element.setAttribute ("name", preset.name);

    if (preset.author.isNotEmpty())
        element.setAttribute ("author", preset.author);

    element.setAttribute ("mode", presetModeNames[(size_t) juce::jlimit (0, 3, preset.mode)]);

    for (const auto& field : presetNumberFields)
        element.setAttribute (field.id, (double) (preset.*(field.member)));

    return element.toString();
}

Preset presetFromElement (const juce::XmlElement& element, const juce::String& fallbackName, bool isUser)
{
    const Preset fresh;
    Preset preset;
    preset.isUser = isUser;
    preset.name = element.hasAttribute ("name") ? element.getStringAttribute ("name") : fallbackName;
    preset.author = element.getStringAttribute ("author");
    preset.mode = readMode (element);

    for (const auto& field : presetNumberFields)
        preset.*(field.member) = readNumber (element, field, fresh.*(field.member));

    return preset;
}

namespace
{
    std::optional<Preset> presetFrom (std::unique_ptr<juce::XmlElement> element, const juce::String& fallbackName, bool isUser)
    {
        if (element == nullptr || ! element->getTagName().equalsIgnoreCase (rootTag))
            return std::nullopt;

        return presetFromElement (*element, fallbackName, isUser);
    }
}

std::optional<Preset> readPresetFile (const juce::File& file, bool isUser)
{
    return presetFrom (SafeXmlReader::parseFile (file, presetFileNames()), fileNameWithoutExtension (file), isUser);
}

std::optional<Preset> readPresetText (const juce::String& text, const juce::String& fallbackName, bool isUser)
{
    const auto numBytes = text.getNumBytesAsUTF8();

    if (numBytes > (size_t) SafeXmlReader::maxFileBytes)
        return std::nullopt;

    return presetFrom (SafeXmlReader::parseText (text.toRawUTF8(), numBytes, presetFileNames()), fallbackName, isUser);
}

bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        // Check the write before the move: a short write must not replace a good file.
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        if (! out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
}
