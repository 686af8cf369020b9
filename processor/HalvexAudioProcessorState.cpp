// The plug-in state block the host saves and restores, and the A/B slot and reset operations.
#include "HalvexAudioProcessor.h"
#include "DecimalText.h"
#include "SlotText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    // A tree property as a number: text is read as a decimal number from its start (no number
    // reads 0), as the framework reads it.
    double readNumber (const juce::var& value)
    {
        return value.isString() ? halvex::readDecimal (value.toString()) : (double) value;
    }

    // NaN, infinity and numbers beyond float range would pass through the framework's clamping
    // into the parameter.
    bool isUsableNumber (const juce::var& value)
    {
        const auto number = readNumber (value);
        return std::isfinite (number) && std::abs (number) <= (double) std::numeric_limits<float>::max();
    }

    // Drops every parameter value that is not a usable number, so that the framework gives that
    // parameter its default instead of NaN or infinity. Finite values are clamped by the
    // parameters themselves. Text values are replaced by the number they read as, so that the
    // framework never reads the text itself (its reader overflows on long exponents).
    void removeUnusableParameterValues (juce::ValueTree& state)
    {
        static const juce::Identifier valueId ("value");

        for (auto child : state)
        {
            if (! child.hasProperty (valueId))
                continue;

            const auto value = child.getProperty (valueId);

            if (! isUsableNumber (value))
                child.removeProperty (valueId, nullptr);
            else if (value.isString())
                child.setProperty (valueId, readNumber (value), nullptr);
        }
    }

    // The parameter tree nests two levels; nothing we write comes near this.
    constexpr int maxStateNesting = 64;

    using Char = juce::juce_wchar;

    // The XML reader's own whitespace test on decoded characters (it depends on the locale, so
    // Unicode spaces count wherever the host has set a UTF-8 locale).
    bool isXmlSpace (Char c)
    {
        return juce::CharacterFunctions::isWhitespace (c);
    }

    bool isXmlNameChar (Char c)
    {
        return ! (isXmlSpace (c) || c == 0 || c == '<' || c == '>' || c == '/' || c == '=' || c == '"' || c == '\'');
    }

    // Whether the text is one the framework's XML reader must not be given. The reader and the
    // tree builder recurse once per level of elements, so a damaged block with a long run of
    // open tags would overflow the stack; and the reader expands entities declared in a
    // document type declaration without a bound, so an entity that refers to itself recurses
    // until the stack is gone. Our own blocks never carry a declaration, and we refuse any
    // text that has one.
    // The walk runs over the decoded characters the reader sees and follows its rules for
    // tags, attributes, comments and CDATA closely enough that it never counts fewer levels
    // than the reader descends; stray characters only make it count more.
    bool isUnsafeToParse (const Char* p, const Char* end, int limit)
    {
        const auto startsWith = [&] (const Char* at, const char* literal)
        {
            for (; *literal != 0; ++at, ++literal)
                if (at >= end || *at != (Char) (unsigned char) *literal)
                    return false;
            return true;
        };
        const auto skipPast = [&] (const Char* from, const char* literal)
        {
            for (auto* q = from; q < end; ++q)
                if (startsWith (q, literal))
                    return q + std::strlen (literal);
            return end;
        };

        int depth = 0;
        end = std::find (p, end, (Char) 0);

        while ((p = std::find (p, end, (Char) '<')) < end)
        {
            if (startsWith (p, "<!--"))           { p = skipPast (p + 4, "-->"); continue; }
            if (startsWith (p, "<![CDATA["))      { p = skipPast (p + 9, "]]>"); continue; }
            if (startsWith (p, "<!DOCTYPE"))      return true;
            if (startsWith (p, "<?"))             { p = skipPast (p + 2, "?>"); continue; }
            if (startsWith (p, "<!"))             { p = skipPast (p + 2, ">"); continue; }
            if (startsWith (p, "</"))             { depth = juce::jmax (0, depth - 1); p = skipPast (p + 2, ">"); continue; }

            // A start tag: its name, then name="value" pairs, then "/>" (no children) or ">".
            // Anything else ends the element without children, as in the reader.
            ++p;
            while (p < end && isXmlSpace (*p)) ++p;
            const auto* nameStart = p;
            while (p < end && isXmlNameChar (*p)) ++p;
            if (p == nameStart)
                continue;

            for (;;)
            {
                while (p < end && isXmlSpace (*p)) ++p;

                if (p >= end || startsWith (p, "/>"))
                    break;

                if (*p == '>')
                {
                    if (++depth > limit)
                        return true;
                    break;
                }

                const auto* attributeStart = p;
                while (p < end && isXmlNameChar (*p)) ++p;
                while (p < end && isXmlSpace (*p)) ++p;

                if (p == attributeStart || p >= end || *p != '=')
                    break;

                ++p;
                while (p < end && isXmlSpace (*p)) ++p;

                if (p >= end || (*p != '"' && *p != '\''))
                    break;

                p = std::find (p + 1, end, *p);
                if (p < end)
                    ++p;
            }
        }

        return false;
    }

    // Checks the text of a container as the framework will read it; a block that the framework
    // rejects anyway is left to it. Text that is not well-formed UTF-8 is refused as well: the
    // framework's decoder trusts the lead byte of a sequence and would step past the end of the
    // text on a truncated one.
    bool isUnsafeBlock (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return false;

        const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        if (storedLength <= 0)
            return false;

        const auto* bytes = static_cast<const char*> (data) + 8;
        const auto numBytes = juce::jmin (sizeInBytes - 8, storedLength);

        if (! juce::CharPointer_UTF8::isValidString (bytes, numBytes))
            return true;

        // The characters the reader will see: it decodes overlong sequences too, and stops at
        // the first zero.
        std::vector<Char> decoded;
        decoded.reserve ((size_t) numBytes);

        for (juce::CharPointer_UTF8 p (bytes); p.getAddress() < bytes + numBytes && ! p.isEmpty();)
            decoded.push_back (p.getAndAdvance());

        return isUnsafeToParse (decoded.data(), decoded.data() + decoded.size(), maxStateNesting);
    }

    // "abActive" converted to an integer the way the framework converts text (leading white
    // space, an optional minus sign, then the digits up to the first other character; no digits
    // read 0), clamped to 0..1. Only the sign and whether a non-zero digit follows matter, so a
    // long run of digits cannot overflow an int on its way to the clamp.
    int readActiveSlot (const juce::var& value)
    {
        if (! value.isString())
            return (double) value >= 1.0 ? 1 : 0;

        const auto text = value.toString();
        auto p = text.getCharPointer().findEndOfWhitespace();

        if (*p == '-')
            return 0;

        while (*p == '0')
            ++p;

        return p.isDigit() ? 1 : 0;
    }
}

std::vector<float> HalvexAudioProcessor::captureSlot() const
{
    std::vector<float> slot;
    slot.reserve ((size_t) halvex::slotParameterIds.size());

    for (const auto& id : halvex::slotParameterIds)
    {
        auto* parameter = apvts.getParameter (id);
        jassert (parameter != nullptr);
        slot.push_back (parameter != nullptr ? parameter->getValue() : 0.0f);
    }

    return slot;
}

void HalvexAudioProcessor::applySlot (const std::vector<float>& slot)
{
    const auto count = juce::jmin ((size_t) halvex::slotParameterIds.size(), slot.size());

    for (size_t i = 0; i < count; ++i)
    {
        auto* parameter = apvts.getParameter (halvex::slotParameterIds[(int) i]);
        jassert (parameter != nullptr);

        if (parameter == nullptr || ! std::isfinite (slot[i]))
            continue;

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, slot[i]));
        parameter->endChangeGesture();
    }
}

void HalvexAudioProcessor::toggleAB()
{
    // Held across the whole switch so that a save on a host thread never captures a half-applied
    // slot into the new active one.
    const juce::ScopedLock lock (stateLock);

    auto& active = abSlots[abActive];
    auto& other = abSlots[1 - abActive];

    active = captureSlot();

    if (other.empty())
        other = active;

    abActive = 1 - abActive;
    applySlot (abSlots[abActive]);
}

void HalvexAudioProcessor::resetToDefaults()
{
    const juce::ScopedLock lock (stateLock);

    for (const auto& id : halvex::slotParameterIds)
    {
        auto* parameter = apvts.getParameter (id);
        jassert (parameter != nullptr);

        if (parameter == nullptr)
            continue;

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        parameter->endChangeGesture();
    }
}

void HalvexAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);

    abSlots[abActive] = captureSlot();

    auto state = apvts.copyState();

    const auto presetName = presets.empty() ? juce::String() : halvex::getPreset (presets, currentPresetIndex).name;

    state.setProperty ("abActive", abActive.load(), nullptr);
    state.setProperty ("presetName", presetName, nullptr);
    state.setProperty ("slotA", halvex::slotToText (abSlots[0]), nullptr);
    state.setProperty ("slotB", halvex::slotToText (abSlots[1]), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void HalvexAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (isUnsafeBlock (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName ("HALVEX"))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    removeUnusableParameterValues (state);

    const auto slotSize = (size_t) halvex::slotParameterIds.size();

    const juce::ScopedLock lock (stateLock);

    apvts.replaceState (state);

    abActive = readActiveSlot (state.getProperty ("abActive"));
    currentPresetIndex = juce::jmax (0, halvex::findPresetByName (presets, state.getProperty ("presetName").toString()));
    abSlots[0] = halvex::slotFromText (state.getProperty ("slotA").toString(), slotSize);
    abSlots[1] = halvex::slotFromText (state.getProperty ("slotB").toString(), slotSize);
}
