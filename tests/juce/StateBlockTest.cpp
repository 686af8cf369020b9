// The plug-in state block: its bytes, what a load takes from it, the A/B switch, RESET, and
// blocks that are broken in every way a host or a damaged project file could hand us.
#include <gtest/gtest.h>

#include "HalvexAudioProcessor.h"
#include "HostileXml.h"
#include "IsolatedRun.h"
#include "PresetTestFolders.h"
#include "SlotText.h"

#include <clocale>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

using namespace halvex;
using halvex::test::ScopedPresetFolders;

namespace
{
// The exact header the processor writes. The texts below follow it with one space, as saved blocks
// do.
const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The framework's binary XML container, written out byte by byte.
juce::MemoryBlock containerFor (const juce::String& xmlText, juce::int64 storedLength = -1)
{
    // Layout: four magic bytes, a 32-bit little-endian length, the UTF-8 text and one zero byte,
    // so a text of n bytes gives a block of n + 9 bytes.
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    const auto text = xmlText.toRawUTF8();
    const auto size = xmlText.getNumBytesAsUTF8();
    // storedLength lets a test write a length that disagrees with the text; the default -1 writes
    // the real byte count.
    out.writeInt ((int) (storedLength >= 0 ? storedLength : (juce::int64) size));
    out.write (text, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String textOf (const juce::MemoryBlock& block)
{
    // Skips the 8 header bytes and drops the final zero. The block must therefore hold at least 9
    // bytes.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

juce::String root (const char* tag, const juce::String& attributes, const juce::String& children = {})
{
    // For example, root ("HALVEX", "abActive=\"1\"") gives the declaration, a space, then <HALVEX
    // abActive="1"></HALVEX>. With empty attributes the tag keeps a trailing space, which XML
    // allows.
    return declaration + " <" + tag + " " + attributes + ">" + children + "</" + tag + ">";
}

// One child in the form the processor's tree writes it.
juce::String param (const char* id, const juce::String& value)
{
    return "<PARAM id=\"" + juce::String (id) + "\" value=\"" + value + "\"/>";
}

// Counts the gestures and value changes a host sees, and the order of the gestures.
struct GestureLog : juce::AudioProcessorListener
{
    // Counts every value change, including those sent by setValueNotifyingHost outside any
    // gesture.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Indexes are kept in order, so a test can map them through getParameters() and compare with
    // slotParameterIds.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.add (index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    int changes = 0, ends = 0;
    juce::Array<int> begun;
};

// Each test starts with two presets, Alpha at index 0 and Beta at index 1, in a folder set made
// for the test. The processor is built only after both files exist.
class StateBlock : public ::testing::Test
{
protected:
    StateBlock()
    {
        ScopedPresetFolders::writePreset (folders.sharedFolder(), "1.halvexpreset", R"(name="Alpha" mode="ROOM" decay="1")");
        ScopedPresetFolders::writePreset (folders.sharedFolder(), "2.halvexpreset", R"(name="Beta" mode="HALL" decay="9")");
        processor = std::make_unique<HalvexAudioProcessor>();
    }

    juce::MemoryBlock save() const
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    // The String overload wraps the text in a correct container, so only the text itself is under
    // test.
    void load (const juce::MemoryBlock& block) { processor->setStateInformation (block.getData(), (int) block.getSize()); }
    void load (const juce::String& xmlText)    { load (containerFor (xmlText)); }

    // The id must name a parameter of the tree; the pointer is dereferenced unchecked.
    juce::RangedAudioParameter& parameter (const juce::String& id) const { return *processor->apvts.getParameter (id); }
    float normalised (const juce::String& id) const { return parameter (id).getValue(); }
    // Reaches listeners such as GestureLog as a change, with no gesture around it.
    void setNormalised (const juce::String& id, float value) { parameter (id).setValueNotifyingHost (value); }

    // Moves every slot parameter away from its default.
    void editSoundParameters (float offset)
    {
        // The offset is in normalised units and clamped. For example, a default of 0.9 with +0.2
        // gives 1.0, and with -0.3 gives 0.6.
        for (const auto& id : slotParameterIds)
            setNormalised (id, juce::jlimit (0.0f, 1.0f, parameter (id).getDefaultValue() + offset));
    }

    // Declared before processor, so the preset folders outlive it.
    ScopedPresetFolders folders;
    std::unique_ptr<HalvexAudioProcessor> processor;
};

// Live values read back after setting a slot: the parameters' own round trip through real units
// may move a value by a rounding step, never more.
void expectSameValues (const std::vector<float>& live, const std::vector<float>& expected)
{
    ASSERT_EQ (live.size(), expected.size());
    // EXPECT_FLOAT_EQ allows a few units in the last place, and the failing parameter is named
    // through the same index.
    for (size_t i = 0; i < live.size(); ++i)
        EXPECT_FLOAT_EQ (live[i], expected[i]) << slotParameterIds[(int) i];
}

// Every parameter holds a finite value inside its range, normalised and in real units.
void expectAllParametersSane (HalvexAudioProcessor& processor, const std::string& context)
{
    for (auto* p : processor.getParameters())
    {
        // Every parameter must be ranged; ASSERT stops at the first that is not.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        const auto value = ranged->getValue();
        // Checked in both forms: the normalised value within 0 to 1 …
        ASSERT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f)
            << ranged->paramID << " = " << value << " after " << context;

        // … and the real-unit value held by the tree, within that parameter's range.
        const auto raw = processor.apvts.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        ASSERT_TRUE (std::isfinite (raw) && raw >= range.start && raw <= range.end)
            << ranged->paramID << " raw " << raw << " after " << context;
    }

    for (const auto& slot : processor.abSlots)
    {
        // A slot is either empty (never filled) or exactly eight numbers, and every number in it
        // is finite.
        ASSERT_TRUE (slot.empty() || slot.size() == 8u) << context;
        for (auto v : slot)
            ASSERT_TRUE (std::isfinite (v)) << context;
    }
}
}

TEST_F (StateBlock, SaveAfterConstructionHasTheContainerAndTheFourAttributes)
{
    const auto block = save();
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // More than the 9 bytes of header and terminating zero.
    ASSERT_GT (block.getSize(), 9u);
    // The first four bytes are checked both as a little-endian integer and as text.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 ((const char*) bytes), 4), "VC2!");
    // The stored length excludes the 8 header bytes and the final zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    // The attributes appear in name order with B inactive and the first preset current. The text
    // is one line, with no CR or LF anywhere.
    EXPECT_TRUE (text.startsWith (declaration + " <HALVEX abActive=\"0\" presetName=\"Alpha\" slotA=\"")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumAttributes(), 4);
    const char* names[] = { "abActive", "presetName", "slotA", "slotB" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (xml->getAttributeName (i), names[i]);

    // Slot A already holds the live sound after construction; slot B stays empty until the first
    // switch.
    EXPECT_EQ (xml->getStringAttribute ("slotA"), slotToText (processor->captureSlot()));
    EXPECT_EQ (xml->getStringAttribute ("slotB"), "");
    EXPECT_EQ (xml->getNumChildElements(), 13);
    // The tree stores decay in real units, and 2.7 is its default.
    EXPECT_FLOAT_EQ (xml->getChildByAttribute ("id", "decay")->getStringAttribute ("value").getFloatValue(), 2.7f);

    // Eight values of six decimals, the defaults' normalised values, "mode" (PLATE) last.
    const auto slotA = juce::StringArray::fromTokens (xml->getStringAttribute ("slotA"), " ", "");
    ASSERT_EQ (slotA.size(), 8);
    for (const auto& piece : slotA)
        EXPECT_EQ (piece.fromFirstOccurrenceOf (".", false, false).length(), 6) << piece;
    // mode's normalised default is 2/3, written as 0.666667. Mode runs from 0 to 3 in real units
    // (see the switching test), so 2/3 is the value 2.
    EXPECT_EQ (slotA[7], "0.666667");
    EXPECT_EQ (processor->abSlots[0].size(), 8u);
}

TEST_F (StateBlock, SavesRepeatAndRoundTripByteForByte)
{
    const auto first = save();
    EXPECT_EQ (save(), first);

    // With both slots filled, B active and another preset current.
    editSoundParameters (0.1f);
    // The first switch copies A into the empty B, so both slots are filled afterwards.
    processor->toggleAB();
    editSoundParameters (-0.2f);
    processor->loadPreset (1);
    // zoom is not a slot parameter, so only the tree carries it.
    setNormalised ("zoom", 0.4f);

    const auto edited = save();
    EXPECT_EQ (save(), edited);

    // A fresh processor, so matching bytes show that everything saved comes from the block.
    auto other = std::make_unique<HalvexAudioProcessor>();
    other->setStateInformation (edited.getData(), (int) edited.getSize());
    juce::MemoryBlock again;
    other->getStateInformation (again);
    // On failure both texts are printed for comparison.
    EXPECT_EQ (again, edited) << textOf (again) << "\n" << textOf (edited);

    load (edited);
    EXPECT_EQ (save(), edited);
}

TEST_F (StateBlock, LoadReadsTheRootAttributes)
{
    const auto eight = juce::String ("0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.0");
    const struct Case
    {
        const char* what;
        const char* tag;
        juce::String attributes;
        bool accepted;
        int abActive, presetIndex;
        size_t slotA, slotB;
    } cases[] = {
        { "all four",              "HALVEX", "abActive=\"1\" presetName=\"Beta\" slotA=\"" + eight + "\" slotB=\"" + eight + "\"", true, 1, 1, 8, 8 },
        { "lower-case root",       "halvex", "abActive=\"1\" presetName=\"Beta\"", true, 1, 1, 0, 0 },
        { "other root",            "HALVEXX", "abActive=\"1\" presetName=\"Beta\" slotA=\"" + eight + "\"", false, 0, 0, 0, 0 },
        { "abActive 5",            "HALVEX", "abActive=\"5\"", true, 1, 0, 0, 0 },
        { "abActive -3",           "HALVEX", "abActive=\"-3\"", true, 0, 0, 0, 0 },
        { "abActive not a number", "HALVEX", "abActive=\"B\"", true, 0, 0, 0, 0 },
        { "abActive huge",         "HALVEX", "abActive=\"99999999999999999999999\"", true, 1, 0, 0, 0 },
        { "abActive 0.9",          "HALVEX", "abActive=\"0.9\"", true, 0, 0, 0, 0 },
        { "abActive 1.5",          "HALVEX", "abActive=\" 1.5\"", true, 1, 0, 0, 0 },
        { "abActive 0.5e1",        "HALVEX", "abActive=\"0.5e1\"", true, 0, 0, 0, 0 },
        { "abActive inf",          "HALVEX", "abActive=\"inf\"", true, 0, 0, 0, 0 },
        { "abActive huge negative", "HALVEX", "abActive=\"-99999999999999999999999\"", true, 0, 0, 0, 0 },
        { "nothing",               "HALVEX", "", true, 0, 0, 0, 0 },
        { "unknown preset",        "HALVEX", "presetName=\"Gamma\"", true, 0, 0, 0, 0 },
        { "preset name is exact",  "HALVEX", "presetName=\"beta\"", true, 0, 0, 0, 0 },
        { "seven numbers in B",    "HALVEX", "slotA=\"" + eight + "\" slotB=\"0.1 0.2 0.3 0.4 0.5 0.6 0.7\"", true, 0, 0, 8, 0 },
        { "nine numbers in A",     "HALVEX", "slotA=\"" + eight + " 0.9\"", true, 0, 0, 0, 0 },
        { "extra spaces",          "HALVEX", "slotA=\"  0.1  0.2 0.3 0.4 0.5 0.6 0.7   0.0 \"", true, 0, 0, 8, 0 },
        { "NaN in A",              "HALVEX", "slotA=\"0.1 nan 0.3 0.4 0.5 0.6 0.7 0.0\"", true, 0, 0, 0, 0 },
        { "infinity in B",         "HALVEX", "slotB=\"0.1 0.2 0.3 0.4 0.5 0.6 -inf 0.0\"", true, 0, 0, 0, 0 },
        { "beyond float in A",     "HALVEX", "slotA=\"0.1 0.2 0.3 0.4 0.5 0.6 0.7 1e39\"", true, 0, 0, 0, 0 },
        { "out of range kept",     "HALVEX", "slotA=\"0.1 0.2 0.3 0.4 0.5 0.6 0.7 5\"", true, 0, 0, 8, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor = std::make_unique<HalvexAudioProcessor>();
        // Index 1 and a filled slot B are set before each load, so rows can show whether a load
        // resets them.
        processor->currentPresetIndex = 1;
        processor->abSlots[1] = processor->captureSlot();
        const auto before = save();

        // Every document also sets decay to 11, so an accepted row shows the tree loaded along
        // with the attributes.
        load (root (c.tag, c.attributes, param ("decay", "11")));

        if (! c.accepted)
        {
            // A root of another name changes nothing at all, byte for byte.
            EXPECT_EQ (save(), before);
            continue;
        }

        // By the rows, the root tag is matched without case. abActive becomes 1 for whole parts of
        // at least 1 (5, " 1.5", huge) and 0 otherwise ("0.9", "0.5e1", "inf", text, negatives). A
        // missing or unknown presetName, matched case-sensitively, gives index 0 rather than
        // keeping 1.
        EXPECT_EQ (processor->abActive, c.abActive);
        EXPECT_EQ (processor->currentPresetIndex, c.presetIndex);
        EXPECT_EQ (processor->abSlots[0].size(), c.slotA);
        // A slot attribute that is missing, or has other than eight numbers, or has a NaN,
        // infinity or float overflow, empties the slot. A finite out-of-range number such as 5 is
        // kept.
        EXPECT_EQ (processor->abSlots[1].size(), c.slotB);
        EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("decay")->load(), 11.0f);
    }

    // Inside a slot, a token that is not a number reads as 0 and "0.25ms" reads its leading
    // number. An exponent too large empties the slot, while one too small gives 0.
    EXPECT_EQ (slotFromText ("0.1 x 0.3 0.4 0.5 0.6 0.7 0.25ms", 8),
               (std::vector<float> { 0.1f, 0.0f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.25f }));
    EXPECT_TRUE (slotFromText ("0.1 0.2 0.3 0.4 0.5 0.6 0.7 1e30152465800", 8).empty());
    EXPECT_EQ (slotFromText ("0.1 0.2 0.3 0.4 0.5 0.6 0.7 1e-30152465800", 8).back(), 0.0f);
    // Any count of values is written with six decimals, separated by single spaces.
    EXPECT_EQ (slotToText ({ 0.3f, 1.0f, 0.0f }), "0.300000 1.000000 0.000000");
}

TEST_F (StateBlock, LoadingAppliesNeitherTheSlotsNorThePreset)
{
    // Beta stores decay 9, so decay staying 4.5 below shows that the name sets the index without
    // loading the preset's values.
    load (root ("HALVEX", "abActive=\"0\" presetName=\"Beta\" slotA=\"1 1 1 1 1 1 1 1\" slotB=\"0 0 0 0 0 0 0 0\"",
                param ("decay", "4.5") + param ("mode", "1")));

    EXPECT_EQ (processor->currentPresetIndex, 1);
    EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("decay")->load(), 4.5f);
    EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("mode")->load(), 1.0f);
    // Parameters absent from the tree keep their values.
    EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("wet")->load(), 30.0f);

    // The first switch takes slot B as it was stored.
    processor->toggleAB();
    for (const auto& id : slotParameterIds)
        EXPECT_EQ (normalised (id), 0.0f) << id;
}

TEST_F (StateBlock, FirstSwitchCopiesAIntoTheEmptyBAndStillSendsGestures)
{
    // Seven numbers in B, so B is empty after the load.
    load (root ("HALVEX", "slotA=\"0.1 0.2 0.3 0.4 0.5 0.6 0.7 0\" slotB=\"0.1 0.2 0.3 0.4 0.5 0.6 0.7\""));
    ASSERT_TRUE (processor->abSlots[1].empty());
    // Edited after the load, so the live sound differs from the stored A.
    editSoundParameters (0.15f);
    const auto live = processor->captureSlot();

    GestureLog host;
    processor->addListener (&host);
    processor->toggleAB();
    processor->removeListener (&host);

    EXPECT_EQ (processor->abActive, 1);
    EXPECT_EQ (processor->abSlots[0], live);
    // The switch stores the live sound into A and, since B is empty, copies it into B before
    // applying B.
    EXPECT_EQ (processor->abSlots[1], live);
    expectSameValues (processor->captureSlot(), live);

    // One gesture per slot parameter, in slot order: "mode" last.
    ASSERT_EQ (host.begun.size(), 8);
    EXPECT_EQ (host.ends, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (processor->getParameters()[host.begun[i]], &parameter (slotParameterIds[i]));
}

TEST_F (StateBlock, SwitchingBackRestoresTheValuesOfTheOtherSlot)
{
    editSoundParameters (0.2f);
    setNormalised ("mode", 0.0f);
    const auto slotA = processor->captureSlot();

    processor->toggleAB();
    editSoundParameters (-0.3f);
    setNormalised ("mode", 1.0f);
    const auto slotB = processor->captureSlot();
    ASSERT_NE (slotA, slotB);

    processor->toggleAB();
    EXPECT_EQ (processor->abActive, 0);
    // Switching stores the current sound into the slot being left before applying the other.
    EXPECT_EQ (processor->abSlots[1], slotB);
    expectSameValues (processor->captureSlot(), slotA);
    EXPECT_EQ (processor->apvts.getRawParameterValue ("mode")->load(), 0.0f);

    processor->toggleAB();
    expectSameValues (processor->captureSlot(), slotB);
    // Normalised 1 for mode is 3 in real units.
    EXPECT_EQ (processor->apvts.getRawParameterValue ("mode")->load(), 3.0f);
}

TEST_F (StateBlock, SlotValuesOutsideTheRangeAreClampedWhenApplied)
{
    load (root ("HALVEX", "abActive=\"0\" slotB=\"-2 5 0.5 0.5 0.5 0.5 0.5 7\""));
    // Out-of-range values are kept on load; only applying them clamps.
    ASSERT_EQ (processor->abSlots[1].size(), 8u);

    processor->toggleAB();
    EXPECT_EQ (normalised ("decay"), 0.0f);
    EXPECT_EQ (normalised ("predelay"), 1.0f);
    // decay comes first in the slot, predelay second and mode last: -2 gives 0, while 5 and 7 give
    // 1.
    EXPECT_EQ (normalised ("mode"), 1.0f);
    expectAllParametersSane (*processor, "applying a slot out of range");

    // A three-value slot is accepted. NaN applies as 0, infinity as 1, and 0.25 lands on size, the
    // third slot parameter.
    processor->applySlot ({ std::nanf (""), INFINITY, 0.25f });
    EXPECT_EQ (normalised ("decay"), 0.0f);
    EXPECT_EQ (normalised ("predelay"), 1.0f);
    EXPECT_NEAR (normalised ("size"), 0.25f, 0.001f); // snapped to the size's interval
}

TEST_F (StateBlock, ResetTouchesOnlyTheSlotParameters)
{
    editSoundParameters (0.3f);
    processor->toggleAB();
    processor->loadPreset (1);
    setNormalised ("power", 0.0f);
    setNormalised ("zoom", 0.5f);
    setNormalised ("scale", 1.0f);
    setNormalised ("view", 1.0f);
    setNormalised ("settings", 0.5f);
    // The slots, the active side and the preset index are recorded beforehand to show that RESET
    // leaves them alone.
    const auto slots = std::make_pair (processor->abSlots[0], processor->abSlots[1]);

    GestureLog host;
    processor->addListener (&host);
    processor->resetToDefaults();
    processor->removeListener (&host);

    // One gesture per slot parameter, as with a switch.
    EXPECT_EQ (host.begun.size(), 8);
    EXPECT_EQ (host.ends, 8);
    for (const auto& id : slotParameterIds)
        EXPECT_EQ (normalised (id), parameter (id).getDefaultValue()) << id;

    EXPECT_EQ (normalised ("power"), 0.0f);
    EXPECT_EQ (normalised ("zoom"), 0.5f);
    EXPECT_EQ (normalised ("scale"), 1.0f);
    EXPECT_EQ (normalised ("view"), 1.0f);
    EXPECT_EQ (normalised ("settings"), 0.5f);
    EXPECT_EQ (processor->abSlots[0], slots.first);
    EXPECT_EQ (processor->abSlots[1], slots.second);
    EXPECT_EQ (processor->abActive, 1);
    EXPECT_EQ (processor->currentPresetIndex, 1);
}

TEST_F (StateBlock, BrokenContainersAreIgnoredAsAWhole)
{
    const auto valid = root ("HALVEX", "abActive=\"1\"", param ("decay", "11"));
    const auto validBlock = containerFor (valid);

    // withBytes copies only the first size bytes, and withFirstByte changes the magic.
    auto withBytes = [&validBlock] (size_t size) { return juce::MemoryBlock (validBlock.getData(), size); };
    auto withFirstByte = [&validBlock] (char c) { auto b = validBlock; static_cast<char*> (b.getData())[0] = c; return b; };

    // Rejected rows include a length of 0 and a length whose top bit is set (negative as a 32-bit
    // int). The rows that declare a length beyond the data, or drop the final zero, still load the
    // text that is present. XML cut short loses its closing tags.
    const struct Case { const char* what; juce::MemoryBlock block; bool accepted; } cases[] = {
        { "empty",                      {},                                                 false },
        { "header only",                withBytes (8),                                      false },
        { "other magic",                withFirstByte ('X'),                                false },
        { "length 0",                   containerFor (valid, 0),                            false },
        { "length with the top bit",    containerFor (valid, 0x80000010),                   false },
        { "not XML",                    containerFor ("HALVEX abActive=1"),                 false },
        { "XML cut short",              withBytes (validBlock.getSize() - 20),              false },
        { "length beyond the data",     containerFor (valid, valid.length() + 1000),        true },
        { "length just below 2^31",     containerFor (valid, 0x7fffffff),                   true },
        { "no closing zero byte",       withBytes (validBlock.getSize() - 1),               true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor = std::make_unique<HalvexAudioProcessor>();
        // Taken from a fresh processor, so a rejected block must leave the saved bytes unchanged.
        const auto before = save();

        load (c.block);
        if (c.accepted)
        {
            EXPECT_EQ (processor->abActive, 1);
            EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("decay")->load(), 11.0f);
        }
        else
        {
            EXPECT_EQ (save(), before);
        }
    }
}

TEST_F (StateBlock, UnusableParameterValuesNeverReachTheParameters)
{
    // decay runs from 0.1 to 30. Text that is not a finite float (nan, inf, 1e300, an overflowing
    // exponent) sets the default 2.7. Finite values clamp, so 1e30 gives 30 and -1e30 gives 0.1.
    // Words, empty text and underflow read as 0 and clamp to 0.1.
    const struct Case { const char* value; float expectedDecay; } cases[] = {
        { "nan", 2.7f }, { "-nan", 2.7f }, { "inf", 2.7f }, { "-inf", 2.7f }, { "1e300", 2.7f },
        { "1e30", 30.0f }, { "-1e30", 0.1f }, { "forty", 0.1f }, { "", 0.1f }, { "7.5", 7.5f },
        { "1e30152465800", 2.7f }, { "-1e30152465800", 2.7f }, { "1e-30152465800", 0.1f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        processor = std::make_unique<HalvexAudioProcessor>();
        // Moved away from the default first, so rows expecting 2.7 show the default is set rather
        // than the old value kept.
        setNormalised ("decay", 0.9f);

        juce::String children;
        // The same text goes into every parameter's value, so all of them are checked for range
        // below.
        for (auto* p : processor->getParameters())
            children << param (dynamic_cast<juce::RangedAudioParameter*> (p)->paramID.toRawUTF8(), c.value);
        load (root ("HALVEX", {}, children));

        EXPECT_NEAR (processor->apvts.getRawParameterValue ("decay")->load(), c.expectedDecay, 1.0e-4f);
        expectAllParametersSane (*processor, c.value);
    }
}

TEST_F (StateBlock, HugeAndOddDocumentsLoadWithoutHarm)
{
    // Built as standard strings: appending to a juce::String piece by piece is slow at this size.
    std::string manyAttributes, longSlot, manyChildren;
    // 10000 extra attributes come before the one that counts.
    for (int i = 0; i < 10000; ++i)
        manyAttributes += "a" + std::to_string (i) + "=\"" + std::to_string (i) + "\" ";
    // 200000 numbers in one slot, far more than eight.
    for (int i = 0; i < 200000; ++i)
        longSlot += "0.5 ";
    // 5000 decay children with values 0 to 39.
    for (int i = 0; i < 5000; ++i)
        manyChildren += param ("decay", juce::String (i % 40)).toStdString();

    const juce::String documents[] = {
        root ("HALVEX", manyAttributes + "abActive=\"1\""),
        root ("HALVEX", "slotA=\"" + longSlot + "\""),
        root ("HALVEX", {}, manyChildren),
        root ("HALVEX", "presetName=\"\xc3\xa9t\xc3\xa9 &lt;&amp;&gt;\"", "<PARAM/><PARAM id=\"\"/><other id=\"decay\" value=\"3\"/>"),
    };

    for (const auto& document : documents)
    {
        processor = std::make_unique<HalvexAudioProcessor>();
        load (document);
        expectAllParametersSane (*processor, document.substring (0, 80).toStdString());
        EXPECT_GT (save().getSize(), 9u);
    }

    // Invalid UTF-8 inside the text.
    auto block = containerFor (root ("HALVEX", "presetName=\"xxxx\" abActive=\"1\""));
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    // The position in the text plus the 8 header bytes gives the position in the block.
    const auto at = (size_t) textOf (block).indexOf ("xxxx") + 8;
    bytes[at] = 0xff; bytes[at + 1] = 0xc3; bytes[at + 2] = 0x80; bytes[at + 3] = 0xf0;
    // The terminating zero is replaced as well, so the text no longer ends where the container
    // says.
    bytes[block.getSize() - 1] = 0xe2;
    load (block);
    expectAllParametersSane (*processor, "invalid UTF-8");
}

// Elements and attributes whose names the block does not use are left out as if absent: the
// rest loads as before, and the next save holds only the names this processor writes.
TEST_F (StateBlock, WhatTheFormatDoesNotUseIsLeftOut)
{
    const auto plain = root ("HALVEX", "abActive=\"1\" presetName=\"Beta\"", param ("decay", "11") + param ("size", "1.5"));
    load (plain);
    const auto expected = save();

    const juce::String extras[] = {
        root ("HALVEX", "abActive=\"1\" colour=\"red\" presetName=\"Beta\" ABACTIVE=\"0\"", param ("decay", "11") + param ("size", "1.5")),
        root ("HALVEX", "abActive=\"1\" presetName=\"Beta\"",
              "<PARAM id=\"decay\" value=\"11\" other=\"3\"><PARAM id=\"size\" value=\"0.5\"/></PARAM>" + param ("size", "1.5")),
        root ("HALVEX", "abActive=\"1\" presetName=\"Beta\"",
              param ("decay", "11") + "<Extra id=\"size\" value=\"0.5\"><x/></Extra>" + param ("size", "1.5") + "<param id=\"decay\" value=\"3\"/>"),
        root ("HALVEX", "abActive=\"1\" presetName=\"Beta\"",
              param ("decay", "11") + "<a><b><PARAM id=\"decay\" value=\"3\"/>text</b></a>" + param ("size", "1.5")),
    };

    for (const auto& document : extras)
    {
        SCOPED_TRACE (document.toStdString());
        processor = std::make_unique<HalvexAudioProcessor>();
        load (document);
        EXPECT_EQ (processor->abActive, 1);
        EXPECT_EQ (processor->currentPresetIndex, 1);
        EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("decay")->load(), 11.0f);
        EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("size")->load(), 1.5f);
        // The save matches the plain document's save byte for byte, so none of the extras
        // survives.
        EXPECT_EQ (save(), expected);
    }
}

// A host that loads block after block, each with names no other block holds, in a child: the
// loads cost about what as many blocks of the same sizes cost whose names repeat, however many
// such blocks come.
TEST_F (StateBlock, BlocksOfDistinctNamesLoadOneAfterAnotherInTime)
{
    using namespace halvex::test;

    std::vector<std::string> distinct, repeating;
    for (int i = 0; i < 6; ++i)
    {
        // abActive alternates 0 and 1 between blocks, so loadAll can tell that each block really
        // loaded.
        const auto open = declaration.toStdString() + "<HALVEX abActive=\"" + std::to_string (i % 2) + "\">";
        const auto block = [&open] (const std::string& children) { return inBinaryContainer (open + children + "</HALVEX>"); };
        // The first three blocks hold 140000 elements and the last three 63 x 1024 attributes.
        // Each distinct block starts at its own offset, i x 140000 or i x 63 x 1024, so no name
        // recurs across blocks.
        distinct.push_back (block (i < 3 ? distinctElements (i * 140000, 140000)
                                         : elementsWithDistinctAttributes (i * 63 * 1024, 63, 1024)));
        repeating.push_back (block (i < 3 ? repeatingElements (140000) : elementsWithRepeatingAttributes (63, 1024)));
        // Equal sizes, so the two runs differ only in whether names repeat.
        ASSERT_EQ (distinct.back().size(), repeating.back().size());
    }

    // Returns the code a run exits with: 0 when every block loaded, 1 at the first that did not.
    const auto loadAll = [this] (const std::vector<std::string>& blocks)
    {
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            processor->setStateInformation (blocks[i].data(), (int) blocks[i].size());
            if (processor->abActive != (int) (i % 2))
                return 1;
        }
        return 0;
    };

    // The repeating blocks are the control and the distinct ones the subject. Both must finish
    // cleanly, and their cost ratio must stay within distinctNamesCostBound.
    const auto cost = measureCostRatio ([&] { return loadAll (repeating); }, [&] { return loadAll (distinct); },
                                        distinctNamesCostBound);

    EXPECT_TRUE (cost.control.exitedWith (0)) << "the control: " << cost.control;
    EXPECT_TRUE (cost.subject.exitedWith (0)) << cost.subject << ", " << cost;
    EXPECT_LE (cost.ratio, distinctNamesCostBound) << cost;
}

// The XML reader recurses once per level: a long run of open tags must not reach it.
TEST_F (StateBlock, DeeplyNestedDocumentsAreIgnoredAsAWhole)
{
    const auto nested = [] (const char* open, const char* close, int levels)
    {
        // levels open tags followed by levels close tags. For example, ("<a>", "</a>", 2) gives
        // <a><a></a></a>.
        return juce::String::repeatedString (open, levels) + juce::String::repeatedString (close, levels);
    };

    const struct Case { const char* what; juce::String children; bool accepted; } cases[] = {
        { "a few levels",               nested ("<a>", "</a>", 20), true },
        { "open tags",                  nested ("<a>", "</a>", 200000), false },
        { "open tags never closed",     nested ("<a>", "", 200000), false },
        { "with attributes and spaces", nested ("< a b = '/>' c=\"x\" >", "</a>", 200000), false },
        // Readable ones stay within the megabyte a block's text may have.
        { "hidden in a comment",        "<!--" + nested ("<a>", "</a>", 140000) + "-->", true },
        { "hidden in CDATA",            "<![CDATA[" + nested ("<a>", "", 200000) + "]]>", true },
        { "closed at once",             juce::String::repeatedString ("<a></a><b/>", 90000), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor = std::make_unique<HalvexAudioProcessor>();
        const auto before = save();

        load (root ("HALVEX", "abActive=\"1\"", c.children));

        // abActive becomes 1 only when the block was read.
        EXPECT_EQ (processor->abActive, c.accepted ? 1 : 0);
        if (! c.accepted)
        {
            EXPECT_EQ (save(), before);
        }
    }
}

// Blocks on which the framework's XML reader would recurse without bound or read past the end
// of the text. Hosts commonly run in a UTF-8 locale, where the reader takes Unicode spaces for
// whitespace between attributes.
TEST_F (StateBlock, BlocksTheXmlReaderCannotSurviveAreIgnored)
{
    // Passing null only queries the locale. It is copied to a std::string because the next
    // setlocale call may overwrite the returned text.
    const auto* oldLocale = std::setlocale (LC_ALL, nullptr);
    const std::string previousLocale = oldLocale != nullptr ? oldLocale : "C";
    // If C.UTF-8 is unavailable the locale stays as it was and the rows still run.
    std::setlocale (LC_ALL, "C.UTF-8");

    const auto repeated = [] (const std::string& piece, int times)
    {
        std::string result;
        for (int i = 0; i < times; ++i)
            result += piece;
        return result;
    };
    const auto head = declaration.toStdString();

    const struct Case { const char* what; std::string text; bool accepted; } cases[] = {
        { "entity that refers to itself",
          head + " <!DOCTYPE HALVEX [<!ENTITY a \"x&a;\">]> <HALVEX abActive=\"1\">&a;</HALVEX>", false },
        { "entity in an attribute",
          head + " <!DOCTYPE HALVEX [<!ENTITY a \"1\">]> <HALVEX abActive=\"&a;\"/>", false },
        { "open tags parted by a Unicode space",
          head + " <HALVEX abActive=\"1\">" + repeated ("<a\xe2\x80\x83" "b='x'>", 200000) + "</HALVEX>", false },
        { "open tags written as overlong UTF-8",
          head + " <HALVEX abActive=\"1\">" + repeated ("\xc0\xbc" "a>", 200000) + "</HALVEX>", false },
        { "sequence cut off at the end of the text",
          head + " <HALVEX abActive=\"1\">\xf0", false },
        { "lone continuation byte",
          head + " <HALVEX abActive=\"1\" presetName=\"\x80\"/>", false },
        { "Unicode space between attributes (not white space to XML)",
          head + " <HALVEX abActive=\"1\"\xe2\x80\x83presetName=\"x\"/>", false },
        { "Unicode spaces and letters elsewhere",
          head + " <HALVEX abActive=\"1\" presetName=\"\xc3\xa9t\xc3\xa9\xe2\x80\x83\">"
              + repeated ("<a b='\xe2\x80\x83x'/>", 1000) + "</HALVEX>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor = std::make_unique<HalvexAudioProcessor>();
        const auto before = save();

        // The container is built here from the raw std::string, so every byte reaches the block as
        // written instead of going through a juce::String.
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) c.text.size());
        out.write (c.text.data(), c.text.size());
        out.writeByte (0);
        load (out.getMemoryBlock());

        EXPECT_EQ (processor->abActive, c.accepted ? 1 : 0);
        if (! c.accepted)
        {
            EXPECT_EQ (save(), before);
        }
    }

    // Restores the locale for the tests that run after this one in the process.
    std::setlocale (LC_ALL, previousLocale.c_str());
}

// Blocks that crash, hang or exhaust a reader not made for untrusted text, and their relatives,
// each loaded in a child process with a time limit: a block that cannot be read changes nothing.
TEST_F (StateBlock, HostileBlocksNeitherCrashNorHangTheLoad)
{
    using namespace halvex::test;
    auto cases = hostileDocuments ("HALVEX", "abActive=\"1\"");

    // The text of a block is read as UTF-8, with no byte-order mark.
    const std::string plain = declaration.toStdString() + " <HALVEX abActive=\"1\"/>";
    // UTF-16 little-endian: the order mark, then each ASCII character followed by a zero byte.
    std::string utf16 = "\xff\xfe";
    for (auto c : plain)
        utf16 += std::string { c, '\0' };
    cases.push_back ({ "plain block", plain, true });
    cases.push_back ({ "UTF-8 byte-order mark", "\xef\xbb\xbf" + plain, false });
    cases.push_back ({ "UTF-16", utf16, false });
    // The broken trailing byte lies after the root element, so the block still loads.
    cases.push_back ({ "sequence cut off after the element, which is not read", plain + "\xf0", true });

    for (const auto& c : cases)
    {
        const auto block = inBinaryContainer (c.text);
        // runIsolated runs the load in a child process under a time limit. It exits 10 if the
        // state changed and 0 if it did not.
        const auto outcome = runIsolated ([this, &block]
        {
            const auto before = save();
            processor->setStateInformation (block.data(), (int) block.size());
            return save() == before ? 0 : 10;
        });

        // A readable block sets abActive to 1 and must give 10; any other block must give 0. A
        // crash or a hang gives neither.
        EXPECT_TRUE (outcome.exitedWith (c.readable ? 10 : 0)) << c.what << ": " << outcome;
    }
}

// Thousands of mutations of a real saved block: none may crash, hang or leave a parameter or slot
// unusable.
TEST_F (StateBlock, FuzzedBlocksLeaveEveryParameterUsable)
{
    // The starting point has both slots filled and B active, so mutations reach all four
    // attributes.
    editSoundParameters (0.1f);
    processor->toggleAB();
    const auto saved = save();
    const auto savedText = textOf (saved);

    // A fixed seed makes every run mutate the same way, so a failing round can be reproduced.
    std::mt19937 random (20261214);
    // Returns 0 to n-1, and 0 when n is 0 instead of dividing by zero.
    auto pick = [&random] (size_t n) { return n == 0 ? (size_t) 0 : (size_t) (random() % n); };

    const char* insertions[] = { "nan", "inf", "-inf", "1e30", "-1e30", "1e300", "\"", "<", "/>", " ", "\xff", "\xc3", "0x", "&#0;", "&" };

    for (int round = 0; round < 4000; ++round)
    {
        juce::MemoryBlock block;
        // Six kinds in turn over 4000 rounds: kinds 0 to 3 run 667 times each, and kinds 4 and 5
        // run 666.
        const auto kind = round % 6;

        if (kind == 0)
        {
            // Random bytes over the block.
            block = saved;
            auto* b = static_cast<juce::uint8*> (block.getData());
            // Between 1 and 8 bytes anywhere in the block, the header included.
            for (int n = 1 + (int) pick (8); --n >= 0;)
                b[pick (block.getSize())] = (juce::uint8) random();
        }
        else if (kind == 1)
        {
            // Truncated.
            block = juce::MemoryBlock (saved.getData(), pick (saved.getSize() + 1));
        }
        else if (kind == 2)
        {
            // A stored length that does not fit the data.
            block = saved;
            const juce::uint32 lengths[] = { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, (juce::uint32) random(),
                                             (juce::uint32) pick (saved.getSize() * 2) };
            // Swapped on big-endian machines, so the memcpy writes the little-endian form the
            // container uses.
            const auto length = juce::ByteOrder::swapIfBigEndian (lengths[pick (std::size (lengths))]);
            memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
        }
        else if (kind == 3)
        {
            // Text of the parameter values and slots replaced or cut into.
            auto text = savedText;
            for (int n = 1 + (int) pick (4); --n >= 0;)
            {
                const auto at = (int) pick ((size_t) text.length());
                const auto cut = (int) pick (6);
                // Each edit removes up to 5 characters at a random point and inserts one token.
                text = text.substring (0, at) + insertions[pick (std::size (insertions))] + text.substring (at + cut);
            }
            block = containerFor (text);
        }
        else if (kind == 4)
        {
            // Every "value" of the tree replaced by one odd number.
            const char* values[] = { "nan", "inf", "-inf", "1e30", "-1e30", "1e300", "-0", "", "abc", "1e-45" };
            const auto value = juce::String (values[pick (std::size (values))]);
            auto text = savedText;
            // The next search starts just after the match, so every value attribute is visited
            // once.
            for (int at = text.indexOf ("value=\""); at >= 0; at = text.indexOf (at + 1, "value=\""))
            {
                // end is the closing quote, so only the text between the quotes is replaced.
                const auto end = text.indexOfChar (at + 7, '"');
                text = text.substring (0, at + 7) + value + text.substring (end);
            }
            block = containerFor (text);
        }
        else
        {
            // Pure noise behind a valid header.
            juce::MemoryOutputStream out;
            out.write ("VC2!", 4);
            const auto size = pick (400);
            // The stored length matches the noise, so only its content is wrong.
            out.writeInt ((int) size);
            for (size_t i = 0; i < size; ++i)
                out.writeByte ((char) random());
            block = out.getMemoryBlock();
        }

        load (block);
        expectAllParametersSane (*processor, "round " + std::to_string (round));
        // Stops at the first fatal failure instead of repeating it for thousands of rounds.
        if (HasFatalFailure())
            return;
    }

    // Still a working instance: it saves and reloads its own state.
    const auto after = save();
    // After all the damaged loads, the instance still round-trips its own state.
    load (after);
    EXPECT_EQ (save(), after);
}

// Hosts save on their own thread while the A/B key switches on the message thread.
TEST_F (StateBlock, SavingWhileSwitchingNeverTears)
{
    constexpr int rounds = 2000;
    // Sized up front, so the host thread writes only its own elements. They are read only after
    // join.
    std::vector<juce::MemoryBlock> blocks ((size_t) rounds);

    std::thread host ([this, &blocks]
    {
        for (auto& block : blocks)
            processor->getStateInformation (block);
    });

    for (int i = 0; i < rounds; ++i)
    {
        setNormalised ("decay", (float) (i % 100) / 100.0f);
        processor->toggleAB();
        // i / 50 runs from 0 to 39 while only two presets exist. The checks below still expect the
        // name Alpha or Beta.
        if (i % 50 == 0)
            processor->loadPreset (i / 50);
    }
    host.join();

    for (const auto& block : blocks)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        const auto active = xml->getIntAttribute ("abActive");
        ASSERT_TRUE (active == 0 || active == 1);
        EXPECT_TRUE (xml->getStringAttribute ("presetName") == "Alpha" || xml->getStringAttribute ("presetName") == "Beta");

        for (auto* name : { "slotA", "slotB" })
        {
            const auto pieces = juce::StringArray::fromTokens (xml->getStringAttribute (name), " ", "");
            const auto filled = xml->getStringAttribute (name).isNotEmpty();
            // The active slot must hold eight numbers. The inactive one may be empty (B before the
            // first switch), but if filled it must hold eight as well.
            if (filled || juce::String (name) == (active == 0 ? "slotA" : "slotB"))
            {
                ASSERT_EQ (pieces.size(), 8) << name << ": " << xml->getStringAttribute (name);
            }
            // The saved text must also read back through slotFromText as eight values, or none
            // when empty.
            ASSERT_EQ (slotFromText (xml->getStringAttribute (name), 8).size(), filled ? 8u : 0u);
        }
    }
}

