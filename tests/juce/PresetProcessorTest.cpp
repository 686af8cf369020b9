// The processor's preset operations: the list it builds, capture, save, load and step, the
// modified mark and the status label.
#include <gtest/gtest.h>

#include "HalvexAudioProcessor.h"
#include "PresetTestFolders.h"

#include <memory>

using namespace halvex;
using halvex::test::ScopedPresetFolders;
using halvex::test::liveValue;
using halvex::test::named;

namespace
{
// Counts gestures and value changes the host would see.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    // The listener only increments these counters, and each test reads them after removing the
    // listener, so later calls cannot change the totals.
    int changes = 0, begins = 0, ends = 0;
};

// Each test owns its own ScopedPresetFolders, built before the test body runs, so files written in
// a test land in folders no other test sees. A processor made afterwards lists only those files.
class PresetProcessor : public ::testing::Test
{
protected:
    std::unique_ptr<HalvexAudioProcessor> makeProcessor() { return std::make_unique<HalvexAudioProcessor>(); }

    ScopedPresetFolders folders;
};
}

TEST_F (PresetProcessor, ConstructionScansTheFoldersWithoutLoading)
{
    {
        const auto processor = makeProcessor();
        // With no preset files, the list still holds one entry, Init. Its values equal the live
        // defaults, so nothing reads as modified.
        ASSERT_EQ (processor->presets.size(), 1u);
        EXPECT_EQ (processor->presets[0].name, "Init");
        EXPECT_EQ (processor->currentPresetIndex, 0);
        EXPECT_EQ (processor->getPresetLabel(), "PRESET 01  INIT");
        EXPECT_FALSE (processor->isPresetModified());
    }

    // The attributes carry no name, so the expected names Room and Mine come from the file names.
    // The shared preset is expected before the user one.
    ScopedPresetFolders::writePreset (folders.sharedFolder(), "Room.halvexpreset", R"(mode="ROOM" decay="0.5")");
    ScopedPresetFolders::writePreset (folders.userFolder(), "Mine.halvexpreset", R"(decay="9")");

    const auto processor = makeProcessor();
    ASSERT_EQ (processor->presets.size(), 2u);
    EXPECT_EQ (processor->presets[0].name, "Room");
    EXPECT_EQ (processor->presets[1].name, "Mine");
    // Live decay stays at the default 2.7 instead of Room's 0.5, so construction selects index 0
    // without applying it. The differing values then put the trailing " *" on the label.
    EXPECT_FLOAT_EQ (liveValue (*processor, "decay"), 2.7f);
    EXPECT_EQ (processor->getPresetLabel(), "PRESET 01  ROOM *");
}

TEST_F (PresetProcessor, LoadWrapsTheIndexAndSetsEveryValueAsAGesture)
{
    for (auto* name : { "A", "B", "C", "D", "E" })
        ScopedPresetFolders::writePreset (folders.userFolder(), juce::String (name) + ".halvexpreset",
                                          R"(mode="SPRING" decay="4.5" predelay="35" size="1.5" wet="60" highcut="8000" lowcut="120" width="150")");
    const auto processor = makeProcessor();
    ASSERT_EQ (processor->presets.size(), 5u);

    // from is always 0, so each index is absolute. The cases fit wrapping into 0..4 with a
    // non-negative remainder: 11 gives 1, -6 gives 4 and -10 gives 0.
    const struct { int from; int index; int expected; } cases[] = {
        { 0, -1, 4 }, { 0, 5, 0 }, { 0, 2, 2 }, { 0, -6, 4 }, { 0, 11, 1 }, { 0, -10, 0 },
    };
    for (const auto& c : cases)
    {
        processor->currentPresetIndex = c.from;
        processor->loadPreset (c.index);
        EXPECT_EQ (processor->currentPresetIndex, c.expected) << c.index;
    }

    processor->loadPreset (4);
    // Stepping is relative to the current index and wraps the same way: 4 + 1 gives 0, then 0 - 1
    // gives 4.
    processor->stepPreset (1);
    EXPECT_EQ (processor->currentPresetIndex, 0);
    processor->stepPreset (-1);
    EXPECT_EQ (processor->currentPresetIndex, 4);

    GestureCounter counter;
    // The listener is attached only around this one load, so the counts belong to that load alone:
    // one begin and one end for each of the eight parameters listed below.
    processor->addListener (&counter);
    processor->loadPreset (1);
    processor->removeListener (&counter);
    EXPECT_EQ (counter.begins, 8);
    EXPECT_EQ (counter.ends, 8);

    // SPRING is expected to load as mode 3. Each value is compared within 1e-5 of its expected
    // value.
    const struct { const char* id; float value; } expected[] = {
        { "mode", 3.0f }, { "decay", 4.5f }, { "predelay", 35.0f }, { "size", 1.5f },
        { "wet", 60.0f }, { "highcut", 8000.0f }, { "lowcut", 120.0f }, { "width", 150.0f },
    };
    for (const auto& e : expected)
        EXPECT_NEAR (liveValue (*processor, e.id), e.value, e.value * 1.0e-5f) << e.id;
    // Loading leaves every live value equal to its stored one, so there is no mark. Index 1 shows
    // as 02 because the label counts from one.
    EXPECT_FALSE (processor->isPresetModified());
    EXPECT_EQ (processor->getPresetLabel(), "PRESET 02  B");
}

TEST_F (PresetProcessor, CaptureTakesTheLiveValues)
{
    const auto processor = makeProcessor();
    processor->setParameterValue ("mode", 1.0f);
    processor->setParameterValue ("decay", 6.0f);
    processor->setParameterValue ("size", 0.6f);
    processor->setParameterValue ("highcut", 5000.4f); // snapped to the 1 Hz interval
    processor->setParameterValue ("width", 500.0f);    // clamped to the range

    const auto preset = processor->capturePreset ("Snap");
    EXPECT_EQ (preset.name, "Snap");
    EXPECT_EQ (preset.mode, 1);
    EXPECT_NEAR (preset.decay, 6.0f, 1.0e-4f);
    EXPECT_NEAR (preset.size, 0.6f, 1.0e-6f);
    EXPECT_EQ (preset.highcut, 5000.0f);
    EXPECT_EQ (preset.width, 200.0f);
    // Wet was never set, so the default 30 is captured. A captured preset is not a user preset and
    // has no author.
    EXPECT_EQ (preset.wet, 30.0f);
    EXPECT_FALSE (preset.isUser);
    EXPECT_TRUE (preset.author.isEmpty());
}

TEST_F (PresetProcessor, SaveAsTrimsTheNameAndMakesTheSavedPresetCurrent)
{
    ScopedPresetFolders::writePreset (folders.userFolder(), "A.halvexpreset", {});
    ScopedPresetFolders::writePreset (folders.userFolder(), "Z.halvexpreset", {});
    const auto processor = makeProcessor();
    processor->setParameterValue ("wet", 70.0f);

    juce::String error;
    const int index = processor->savePresetAs ("  Dark  ", error);
    // Dark is expected at index 1, between A and Z, and the label shows the trimmed, upper-cased
    // name.
    ASSERT_EQ (index, 1) << error;
    EXPECT_EQ (processor->currentPresetIndex, 1);
    EXPECT_EQ (processor->presets[1].name, "Dark");
    EXPECT_EQ (processor->presets[1].wet, 70.0f);
    EXPECT_TRUE (folders.userFolder().getChildFile ("Dark.halvexpreset").existsAsFile());
    EXPECT_EQ (processor->getPresetLabel(), "PRESET 02  DARK");

    // A failed save leaves the list and the current preset alone.
    processor->loadPreset (2);
    // File::create makes the missing parent folder, so Fail.halvexpreset becomes a folder holding
    // a file, and no preset can be written at that path.
    folders.userFolder().getChildFile ("Fail.halvexpreset").getChildFile ("inside").create();
    EXPECT_EQ (processor->savePresetAs ("Fail", error), -1);
    EXPECT_TRUE (error.startsWith ("Cannot write "));
    EXPECT_EQ (processor->currentPresetIndex, 2);
    EXPECT_EQ (processor->presets.size(), 3u);
}

TEST_F (PresetProcessor, ModifiedMarkTolerances)
{
    const auto processor = makeProcessor();

    // Each pair, starting from Init, brackets where the mark appears for one parameter. For
    // example, decay 2.72 is within 1 % of 2.7 but 2.73 is not. Size, predelay, wet and width flip
    // at smaller steps than differsRelative below allows: size 1.006 is marked against 1.0.
    const struct { const char* id; float live; bool modified; } cases[] = {
        { "decay", 2.72f, false },
        { "decay", 2.73f, true },
        { "lowcut", 21.0f, true },
        { "highcut", 12100.0f, false },
        { "highcut", 12200.0f, true },
        { "size", 1.004f, false },
        { "size", 1.006f, true },
        { "predelay", 20.5f, false },
        { "predelay", 20.6f, true },
        { "wet", 30.5f, false },
        { "wet", 30.6f, true },
        { "width", 99.5f, false },
        { "width", 99.4f, true },
        { "mode", 1.0f, true },
    };

    for (const auto& c : cases)
    {
        // Reloading Init before each case restores every live value, so each case differs in
        // exactly one parameter.
        processor->loadPreset (0);
        ASSERT_FALSE (processor->isPresetModified());
        processor->setParameterValue (c.id, c.live);
        EXPECT_EQ (processor->isPresetModified(), c.modified) << c.id << " " << c.live;
        EXPECT_EQ (processor->getPresetLabel().endsWith (" *"), c.modified) << c.id;
    }
}

TEST (PresetDiffersRelative, ToleranceIsOnePercentOfAtLeastOne)
{
    // The cases fit a tolerance of 1 % of the larger of |stored| and 1. Stored 0.1 still allows
    // 0.01, so 0.105 passes and 0.111 does not. Stored 0 allows 0.01, and stored 12000 allows 120.
    const struct { float live, stored; bool differs; } cases[] = {
        { 2.72f, 2.7f, false }, { 2.73f, 2.7f, true },
        { 20.1f, 20.0f, false }, { 21.0f, 20.0f, true },
        { 12100.0f, 12000.0f, false }, { 12200.0f, 12000.0f, true },
        { 0.105f, 0.1f, false }, { 0.111f, 0.1f, true },
        { 0.005f, 0.0f, false }, { -0.02f, 0.0f, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HalvexAudioProcessor::differsRelative (c.live, c.stored), c.differs) << c.live << " vs " << c.stored;
}

TEST_F (PresetProcessor, LabelNumbersAndUpperCasesTheName)
{
    const auto processor = makeProcessor();
    // The list is replaced directly and currentPresetIndex is set by hand, so the label reads only
    // these hundred entries and no loading takes place.
    processor->presets.clear();
    for (int i = 0; i < 100; ++i)
        processor->presets.push_back (named ("Warm Hall " + juce::String (i)));

    // Numbers count from one and are padded to two digits, growing to three at 100. The
    // upper-cased name follows two spaces.
    const struct { int index; const char* label; } cases[] = {
        { 0, "PRESET 01  WARM HALL 0" },
        { 9, "PRESET 10  WARM HALL 9" },
        { 99, "PRESET 100  WARM HALL 99" },
    };
    for (const auto& c : cases)
    {
        processor->currentPresetIndex = c.index;
        EXPECT_EQ (processor->getPresetLabel(), c.label);
    }
}
