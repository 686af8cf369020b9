// The plug-in state block the host saves and restores, and the A/B slot and reset operations.
#include "HalvexAudioProcessor.h"
#include "DecimalText.h"
#include "SafeXmlReader.h"
#include "SlotText.h"

#include <algorithm>
#include <cmath>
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

    // What the block holds: the parameter tree's root with the attributes this processor adds,
    // and one entry per parameter as the framework writes them.
    const halvex::XmlNames& stateBlockNames()
    {
        static const halvex::XmlNames names { "HALVEX", { "abActive", "presetName", "slotA", "slotB" },
                                              { { "PARAM", { "id", "value" }, {} } } };
        return names;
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
    // Read as the framework's getXmlFromBinary reads the container, but parsed by a reader made
    // for text from anywhere: a host hands back whatever its project file holds.
    const auto xml = halvex::SafeXmlReader::parseBinaryContainer (data, sizeInBytes, stateBlockNames());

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
