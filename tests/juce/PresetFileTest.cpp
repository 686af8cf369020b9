// Reading and writing single preset files: the exact text written, and how odd attribute
// values, odd files and odd names are read.
#include <gtest/gtest.h>

#include "HostileXml.h"
#include "IsolatedRun.h"
#include "PresetFile.h"
#include "PresetTestFolders.h"
#include "SafeXmlReader.h"

#include <cmath>
#include <functional>

using namespace halvex;
using halvex::test::ScopedPresetFolders;

namespace
{
// Expects exactly one preset and returns a default Preset when there is none, so the caller's
// checks fail instead of reading from an empty list.
Preset readOnly (const PresetList& presets)
{
    EXPECT_EQ (presets.size(), 1u);
    return presets.empty() ? Preset() : presets.front();
}

// Reads a single preset file holding the given attributes text.
Preset readAttributes (const ScopedPresetFolders& folders, const juce::String& attributes)
{
    // Every call writes the same file name, so the tests using it make a fresh ScopedPresetFolders
    // per case, and a preset without a name attribute reads as "Case".
    ScopedPresetFolders::writePreset (folders.userFolder(), "Case.halvexpreset", attributes);
    PresetList presets;
    loadPresetsFromFolder (presets, folders.userFolder(), true);
    return readOnly (presets);
}
}

TEST (PresetFile, SavedTextMatchesCheckedInFileAndReadsBack)
{
    ScopedPresetFolders folders;

    Preset preset;
    preset.name = "Tape Echo Hall";
    preset.author = "QUILLAX";
    preset.mode = 1;
    preset.decay = 2.7f;
    preset.predelay = 12.5f;
    preset.size = 0.8f;
    preset.wet = 0.0f;

    PresetList presets;
    juce::String error;
    // savePreset returns the index of the saved preset in the list, which is 0 here because the
    // list started empty; error is printed if that check fails.
    const int index = savePreset (presets, preset, error);
    ASSERT_EQ (index, 0) << error;

    const auto written = folders.userFolder().getChildFile ("Tape Echo Hall.halvexpreset");
    juce::MemoryBlock actual, expected;
    ASSERT_TRUE (written.loadFileAsData (actual));
    ASSERT_TRUE (juce::File (HALVEX_TEST_DATA_DIR).getChildFile ("expected-saved.halvexpreset").loadFileAsData (expected));
    // The string comparison shows a readable difference on failure, and the block comparison then
    // checks the exact bytes, line endings included.
    EXPECT_EQ (actual.toString(), expected.toString());
    EXPECT_TRUE (actual == expected);

    const auto& read = presets[0];
    EXPECT_EQ (read.name, preset.name);
    EXPECT_EQ (read.author, preset.author);
    EXPECT_EQ (read.mode, preset.mode);
    // presetNumberFields pairs each field id with a pointer to a Preset member, so every numeric
    // field is compared through one loop.
    for (const auto& field : presetNumberFields)
        EXPECT_EQ (read.*(field.member), preset.*(field.member)) << field.id;
    EXPECT_TRUE (read.isUser);
}

TEST (PresetFile, AuthorWrittenOnlyWhenNotEmptyAndModeClampedOnWrite)
{
    Preset preset;
    preset.name = "X";
    // Mode 9 lies above the last of the four modes, and -4 lies below the first; writing clamps
    // them to SPRING and ROOM.
    preset.mode = 9;
    const auto text = presetToFileText (preset);
    EXPECT_FALSE (text.contains ("author"));
    EXPECT_TRUE (text.contains ("mode=\"SPRING\""));
    // A default-constructed Preset has wet 30, written with one decimal, and the text ends with a
    // self-closing tag followed by CR LF.
    EXPECT_TRUE (text.contains ("wet=\"30.0\""));
    EXPECT_TRUE (text.endsWith ("/>\r\n"));

    preset.mode = -4;
    EXPECT_TRUE (presetToFileText (preset).contains ("mode=\"ROOM\""));
}

TEST (PresetFile, ModeReading)
{
    // Mode names match in any letter case but not with surrounding spaces. Any other text,
    // including a number or an empty value, and a missing attribute all give 2, the PLATE mode.
    const struct { const char* attributes; int mode; } cases[] = {
        { R"(mode="ROOM")", 0 },
        { R"(mode="room")", 0 },
        { R"(mode="Hall")", 1 },
        { R"(mode="PLATE")", 2 },
        { R"(mode="spring")", 3 },
        { R"(mode=" ROOM")", 2 },
        { R"(mode="ROOM ")", 2 },
        { R"(mode="Cathedral")", 2 },
        { R"(mode="")", 2 },
        { R"(mode="0")", 2 },
        { R"(name="no mode")", 2 },
    };

    for (const auto& c : cases)
    {
        ScopedPresetFolders folders;
        EXPECT_EQ (readAttributes (folders, c.attributes).mode, c.mode) << c.attributes;
    }
}

TEST (PresetFile, NumbersAreClampedAndOddTextIsHarmless)
{
    // A 100,000-digit number checks that huge integer and fraction texts do not break the reader.
    // The plain digits clamp to the 30 s maximum, and "0." followed by them reads as just below 1.
    const auto hugeNumber = juce::String::repeatedString ("9", 100000);

    // NaN of either sign falls back to the field's default. Infinities and out-of-range exponents
    // clamp to the nearer end of the range. Text with no number reads as 0 and clamps up to the
    // minimum. Trailing units are ignored, so highcut "20 kHz" reads as 20 and clamps to 1000.
    const struct { juce::String attributes; const char* field; float expected; } cases[] = {
        { R"(decay="45")", "decay", 30.0f },
        { R"(decay="abc")", "decay", 0.1f },
        { R"(decay="")", "decay", 0.1f },
        { R"(decay="-2")", "decay", 0.1f },
        { R"(decay="3.5 s")", "decay", 3.5f },
        { R"(decay="nan")", "decay", 2.7f },
        { R"(decay="-NaN")", "decay", 2.7f },
        { R"(decay="inf")", "decay", 30.0f },
        { R"(decay="-inf")", "decay", 0.1f },
        { R"(decay="1e400")", "decay", 30.0f },
        { R"(decay="1e-400")", "decay", 0.1f },
        { R"(decay="1e30152465800")", "decay", 30.0f },
        { R"(decay="1e-30152465800")", "decay", 0.1f },
        { "decay=\"" + hugeNumber + "\"", "decay", 30.0f },
        { "decay=\"0." + hugeNumber + "\"", "decay", 0.999999f },
        { R"(name="x")", "lowcut", 20.0f },
        { R"(lowcut="5000")", "lowcut", 1000.0f },
        { R"(highcut="20 kHz")", "highcut", 1000.0f },
        { R"(highcut="nan")", "highcut", 12000.0f },
        { R"(predelay="-1")", "predelay", 0.0f },
        { R"(predelay="nan")", "predelay", 20.0f },
        { R"(size="7")", "size", 2.0f },
        { R"(size="nan")", "size", 1.0f },
        { R"(wet="abc")", "wet", 0.0f },
        { R"(wet="nan")", "wet", 30.0f },
        { R"(width="1e400")", "width", 200.0f },
        { R"(width="nan")", "width", 100.0f },
    };

    for (const auto& c : cases)
    {
        ScopedPresetFolders folders;
        const auto preset = readAttributes (folders, c.attributes);
        // Every field, not only the one a case sets, must be finite and in range, so a bad
        // attribute cannot disturb the fields beside it.
        for (const auto& field : presetNumberFields)
        {
            const float value = preset.*(field.member);
            EXPECT_TRUE (std::isfinite (value)) << c.attributes.substring (0, 40) << " " << field.id;
            EXPECT_GE (value, field.minimum);
            EXPECT_LE (value, field.maximum);
            if (juce::String (field.id) == c.field)
            {
                EXPECT_NEAR (value, c.expected, 1.0e-5f) << c.attributes.substring (0, 40);
            }
        }
    }
}

TEST (PresetFile, NameComesFromTheFileWhenAbsent)
{
    // Without a name attribute, the name is the file name without its extension. The extension is
    // matched in any letter case, and inner dots stay, as in "v1.2 Plate". A file named only by
    // the extension gives an empty name. A name attribute, even an empty one, wins over the file
    // name.
    const struct { const char* fileName; const char* attributes; const char* name; } cases[] = {
        { "Warm Room.halvexpreset", R"(mode="ROOM")", "Warm Room" },
        { "Warm Room.halvexpreset", R"(name="")", "" },
        { "v1.2 Plate.HalvexPreset", R"(mode="ROOM")", "v1.2 Plate" },
        { "Other.halvexpreset", R"(name="Given")", "Given" },
        { ".halvexpreset", R"(mode="ROOM")", "" },
    };

    for (const auto& c : cases)
    {
        ScopedPresetFolders folders;
        ScopedPresetFolders::writePreset (folders.userFolder(), c.fileName, c.attributes);
        PresetList presets;
        loadPresetsFromFolder (presets, folders.userFolder(), true);
        EXPECT_EQ (readOnly (presets).name, juce::String (c.name)) << c.fileName;
    }
}

TEST (PresetFile, UnreadableFilesAreSkipped)
{
    ScopedPresetFolders folders;
    const auto folder = folders.userFolder();

    // The files load in name order a to g. The empty, cut-off, wrong-root, plain-text and
    // random-byte files must be skipped, while the lower-case root and the root with child
    // elements and text still load.
    ScopedPresetFolders::writeFile (folder, "a empty.halvexpreset", {});
    ScopedPresetFolders::writeFile (folder, "b truncated.halvexpreset", "<?xml version=\"1.0\"?>\n<HalvexPreset name=\"T\" decay=\"3");
    ScopedPresetFolders::writeFile (folder, "c other root.halvexpreset", "<Preset name=\"Other\"/>");
    ScopedPresetFolders::writeFile (folder, "d text.halvexpreset", "just some words");

    juce::MemoryBlock binary;
    // The fixed seed makes the 4096 random bytes the same on every run.
    juce::Random random (42);
    for (int i = 0; i < 4096; ++i)
        binary.append (std::vector<char> { (char) random.nextInt (256) }.data(), 1);
    folder.getChildFile ("e binary.halvexpreset").replaceWithData (binary.getData(), binary.getSize());

    ScopedPresetFolders::writeFile (folder, "f lower case root.halvexpreset", "<halvexpreset name=\"Lower\" decay=\"5\"/>");
    ScopedPresetFolders::writeFile (folder, "g with children.halvexpreset", "<HalvexPreset name=\"Kids\"><x/>text</HalvexPreset>");

    PresetList presets;
    loadPresetsFromFolder (presets, folder, false);
    // Exactly two presets load, and they come back in file name order, f before g.
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_EQ (presets[0].name, "Lower");
    EXPECT_EQ (presets[0].decay, 5.0f);
    EXPECT_EQ (presets[1].name, "Kids");
}

TEST (PresetFile, ExternalEntitiesAreNotFetched)
{
    ScopedPresetFolders folders;
    const auto folder = folders.userFolder();
    // The outside file holds an entity declaration. A reader that fetched the document type's
    // system file would therefore define leak and put its text into the name.
    const auto secret = ScopedPresetFolders::writeFile (folders.root, "secret.txt", "<!ENTITY leak \"SECRET\">");

    // A document type naming another file, and an entity that would pull it into the name.
    ScopedPresetFolders::writeFile (folder, "Leak.halvexpreset",
                                    "<?xml version=\"1.0\"?>\n<!DOCTYPE HalvexPreset SYSTEM \"" + secret.getFullPathName()
                                        + "\">\n<HalvexPreset name=\"&leak;\" decay=\"4\"/>");

    PresetList presets;
    loadPresetsFromFolder (presets, folder, true);

    // The check passes whether the file is skipped or loaded with the entity left unexpanded; it
    // only forbids the outside text from reaching a name.
    for (const auto& preset : presets)
        EXPECT_FALSE (preset.name.contains ("SECRET"));
}

TEST (PresetFile, ReplacementReportsFailureAndLeavesNoTemporaryFile)
{
    ScopedPresetFolders folders;
    const auto target = ScopedPresetFolders::writeFile (folders.root, "target.txt", "old");

    // A plain file stands where the target's folder must be: nothing can be written there.
    const auto blockedTarget = folders.root.getChildFile ("blocked").getChildFile ("file.txt");
    // A plain file named blocked means the parent of blockedTarget cannot exist as a folder.
    ScopedPresetFolders::writeFile (folders.root, "blocked", "not a folder");
    EXPECT_FALSE (replaceFileWithText (blockedTarget, "new"));

    EXPECT_TRUE (replaceFileWithText (target, "new\r\n"));
    EXPECT_EQ (target.loadFileAsString(), "new\r\n");
    // Only target.txt and blocked remain in the root, so neither the failed nor the successful
    // replacement leaves another file behind.
    EXPECT_EQ (folders.root.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

// Files that crash, hang or exhaust a reader not made for untrusted text, and their relatives,
// each beside a valid preset and scanned in a child process with a time limit. The valid preset
// always loads; the other file only when it is a readable document.
TEST (PresetFile, HostileFilesNeitherCrashNorHangTheScan)
{
    using namespace halvex::test;
    // hostileDocuments gives cases made of a what label, the file text and whether the file should
    // read, each using the given root and attribute; more cases are appended below.
    auto cases = hostileDocuments ("HalvexPreset", "name=\"Hostile\"");

    // Encodings: JUCE decodes a file before reading it (UTF-16 after its byte-order mark, UTF-8
    // without its byte-order mark, anything else as Windows-1252).
    const std::string plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<HalvexPreset name=\"Hostile\"/>";
    // Builds UTF-16 by pairing each byte of plain with a zero byte in the chosen order, which
    // gives the right code units only because plain is ASCII.
    const auto utf16 = [&plain] (bool bigEndian, bool withMark)
    {
        std::string bytes = ! withMark ? "" : bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (auto c : plain)
            bytes += bigEndian ? std::string { '\0', c } : std::string { c, '\0' };
        return bytes;
    };
    cases.push_back ({ "the 58-byte file", "<!DOCTYPE x [<!ENTITY a \"&xa;\">]><HalvexPreset name=\"&a;\"/>", false });
    cases.push_back ({ "UTF-8 byte-order mark", "\xef\xbb\xbf" + plain, true });
    cases.push_back ({ "two UTF-8 byte-order marks", "\xef\xbb\xbf\xef\xbb\xbf" + plain, false });
    cases.push_back ({ "UTF-16, little-endian", utf16 (false, true), true });
    cases.push_back ({ "UTF-16, big-endian", utf16 (true, true), true });
    cases.push_back ({ "UTF-16 without a byte-order mark", utf16 (false, false), false });
    cases.push_back ({ "UTF-16 cut in a character", utf16 (false, true) + "<", true });
    cases.push_back ({ "not UTF-8 (read as Windows-1252)", plain + "\xf0", true });
    // A comment of 2^20 = 1,048,576 characters pushes the file past a megabyte, which makes it
    // unreadable while Good still loads.
    cases.push_back ({ "larger than a megabyte", plain + "<!--" + repeated ("x", 1 << 20) + "-->", false });

    for (const auto& c : cases)
    {
        ScopedPresetFolders folders;
        const auto folder = folders.userFolder();
        ScopedPresetFolders::writePreset (folder, "Good.halvexpreset", R"(name="Good")");
        ASSERT_TRUE (folder.getChildFile ("Hostile.halvexpreset").replaceWithData (c.text.data(), c.text.size()));

        // The scan runs in a child process, so a crash or a hang shows as a bad outcome instead of
        // ending the test run. The child exits with 3 when Good is missing, 10 when Hostile loaded
        // as well, and 0 when only Good loaded.
        const auto outcome = runIsolated ([&folder]
        {
            PresetList presets;
            loadPresetsFromFolder (presets, folder, true);
            const auto has = [&presets] (const char* name)
            {
                return std::any_of (presets.begin(), presets.end(), [name] (const Preset& p) { return p.name == name; });
            };
            return ! has ("Good") ? 3 : has ("Hostile") ? 10 : 0;
        });

        // A readable case must exit with 10 and any other case with 0, so a crash, a timeout or an
        // exit of 3 fails either way.
        EXPECT_TRUE (outcome.exitedWith (c.readable ? 10 : 0)) << c.what << ": " << outcome;
    }
}

// Elements and attributes that preset files do not use are left out as if absent, whatever their
// names; the rest of the file reads as before.
TEST (PresetFile, WhatTheFormatDoesNotUseIsLeftOut)
{
    // Attribute names match with case, so Name and DECAY are ignored and the name falls back to
    // the file name "Case". The root element name matches in any case. Child elements, text and
    // CDATA are skipped however deep they are nested.
    const struct { const char* what; const char* text; const char* name; float decay; } cases[] = {
        { "an unknown attribute",            R"(<HalvexPreset name="A" colour="red" decay="5"/>)", "A", 5.0f },
        { "an unknown element",              R"(<HalvexPreset name="A" decay="5"><decay>9</decay><x name="B" decay="9"/></HalvexPreset>)", "A", 5.0f },
        { "an attribute differing in case",  R"(<HalvexPreset Name="B" DECAY="9" decay="5"/>)", "Case", 5.0f },
        { "a root in another letter case",   R"(<HALVEXPRESET name="A" decay="5" x="1"><y/></HALVEXPRESET>)", "A", 5.0f },
        { "unknown elements nested deep",    R"(<HalvexPreset name="A" decay="5"><a><b><c d="1">t<![CDATA[x]]></c></b></a></HalvexPreset>)", "A", 5.0f },
    };

    for (const auto& c : cases)
    {
        ScopedPresetFolders folders;
        ScopedPresetFolders::writeFile (folders.userFolder(), "Case.halvexpreset", c.text);
        PresetList presets;
        loadPresetsFromFolder (presets, folders.userFolder(), true);
        const auto preset = readOnly (presets);
        EXPECT_EQ (preset.name, juce::String (c.name)) << c.what;
        EXPECT_EQ (preset.decay, c.decay) << c.what;
    }
}

// UTF-16 files with their byte-order mark: a character beyond the Basic Multilingual Plane is
// written as a surrogate pair and reads as that one character.
TEST (PresetFile, Utf16FilesReadSurrogatePairsAsOneCharacter)
{
    // Writes a byte-order mark and then each 16-bit code unit as two bytes in the chosen order; a
    // character beyond the Basic Multilingual Plane is already two units in std::u16string.
    const auto utf16 = [] (const std::u16string& text, bool bigEndian)
    {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (auto unit : text)
        {
            const char high = (char) (unit >> 8), low = (char) (unit & 0xff);
            bytes += bigEndian ? std::string { high, low } : std::string { low, high };
        }
        return bytes;
    };
    const auto withName = [] (const std::u16string& name)
    {
        return u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<HalvexPreset name=\"" + name + u"\" decay=\"3.5\"/>";
    };

    // Expected names are given as UTF-8 bytes and compared after fromUTF8; a null expectation
    // marks a broken surrogate, for which no preset may load.
    const struct { const char* what; std::u16string name; bool bigEndian; const char* expected; } cases[] = {
        { "little-endian, a pair",        u"Hall \U0001F3B9", false, "Hall \xf0\x9f\x8e\xb9" },
        { "big-endian, a pair",           u"Hall \U0001F3B9", true,  "Hall \xf0\x9f\x8e\xb9" },
        { "little-endian, two pairs",     u"\U00010000\U0010FFFD", false, "\xf0\x90\x80\x80\xf4\x8f\xbf\xbd" },
        { "big-endian, BMP only",         u"Caf\u00e9 \u20ac", true, "Caf\xc3\xa9 \xe2\x82\xac" },
        { "a lone high surrogate",        std::u16string (u"A") + (char16_t) 0xd83c + u"B", false, nullptr },
        { "a lone low surrogate",         std::u16string (u"A") + (char16_t) 0xdfb9, true, nullptr },
        { "a pair in the wrong order",    std::u16string (u"A") + (char16_t) 0xdfb9 + (char16_t) 0xd83c, false, nullptr },
    };

    for (const auto& c : cases)
    {
        ScopedPresetFolders folders;
        const auto folder = folders.userFolder();
        // The folder is created here because no preset has been written into it yet in this test.
        folder.createDirectory();
        const auto bytes = utf16 (withName (c.name), c.bigEndian);
        ASSERT_TRUE (folder.getChildFile ("File.halvexpreset").replaceWithData (bytes.data(), bytes.size()));

        PresetList presets;
        loadPresetsFromFolder (presets, folder, true);

        if (c.expected == nullptr)
        {
            EXPECT_TRUE (presets.empty()) << c.what;  // not UTF-16, as before
            continue;
        }

        ASSERT_EQ (presets.size(), 1u) << c.what;
        EXPECT_EQ (presets[0].name, juce::String::fromUTF8 (c.expected)) << c.what;
        EXPECT_EQ (presets[0].decay, 3.5f) << c.what;
    }
}

// Folders of files whose element or attribute names no other file holds, scanned in a child:
// every file is listed, and the scan costs about what a folder of files of the same sizes costs
// whose names repeat.
TEST (PresetFile, FoldersOfDistinctNamesScanInTime)
{
    using namespace halvex::test;

    // Each case pairs a maker of text whose names are new in every file, offset by the file number
    // times the count per file, with one text of the same shape whose names repeat.
    const struct { const char* what; std::function<std::string (int)> distinct; std::string repeating; } cases[] = {
        { "six files of 140,000 distinct element names",
          [] (int file) { return distinctElements (file * 140000, 140000); }, repeatingElements (140000) },
        { "six files of 63 elements with 1,024 distinct attribute names",
          [] (int file) { return elementsWithDistinctAttributes (file * 63 * 1024, 63, 1024); },
          elementsWithRepeatingAttributes (63, 1024) },
    };

    for (const auto& c : cases)
    {
        ScopedPresetFolders folders;
        const auto distinctFolder = folders.root.getChildFile ("distinct");
        const auto controlFolder = folders.root.getChildFile ("control");

        for (const auto& folder : { distinctFolder, controlFolder })
        {
            ScopedPresetFolders::writePreset (folder, "Good.halvexpreset", R"(name="Good")");

            for (int file = 0; file < 6; ++file)
            {
                // Both folders hold Good plus six files with the same element and attribute
                // counts, so the cost ratio compares distinct against repeated names rather than
                // different file sizes.
                const auto children = folder == distinctFolder ? c.distinct (file) : c.repeating;
                const auto text = "<HalvexPreset name=\"Named " + std::to_string (file) + "\">" + children + "</HalvexPreset>";
                // Each file must stay within SafeXmlReader::maxFileBytes, so that it is not turned
                // away for size and the scan still exercises the names.
                ASSERT_LE (text.size(), (size_t) SafeXmlReader::maxFileBytes) << c.what;
                const auto path = folder.getChildFile ("Named " + juce::String (file) + ".halvexpreset");
                ASSERT_TRUE (path.replaceWithData (text.data(), text.size()));
            }
        }

        const auto scan = [] (const juce::File& folder)
        {
            PresetList presets;
            loadPresetsFromFolder (presets, folder, true);
            // The child exits with 0 only when all seven files, Good and the six named ones, were
            // listed.
            return presets.size() == 7 ? 0 : 1;
        };

        // measureCostRatio runs the control folder's scan and the distinct folder's scan and
        // reports both outcomes along with the subject-to-control cost ratio, which is checked
        // against distinctNamesCostBound.
        const auto cost = measureCostRatio ([&] { return scan (controlFolder); }, [&] { return scan (distinctFolder); },
                                            distinctNamesCostBound);

        EXPECT_TRUE (cost.control.exitedWith (0)) << c.what << ", its control: " << cost.control;
        EXPECT_TRUE (cost.subject.exitedWith (0)) << c.what << ": " << cost.subject << ", " << cost;
        EXPECT_LE (cost.ratio, distinctNamesCostBound) << c.what << ": " << cost;
    }
}
