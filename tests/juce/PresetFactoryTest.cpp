// The factory presets shipped in resources/presets and the script that installs them.
#include <gtest/gtest.h>

#include "PresetFile.h"
#include "PresetTestFolders.h"

#include <cstdlib>
#include <map>

using namespace halvex;
using halvex::test::ScopedPresetFolders;

namespace
{
// The test data folder lies two levels below the repository root, and the factory presets and
// install script are found relative to it.
const juce::File repositoryRoot = juce::File (HALVEX_TEST_DATA_DIR).getParentDirectory().getParentDirectory();
const juce::File factoryFolder = repositoryRoot.getChildFile ("resources/presets");

juce::Array<juce::File> factoryFiles()
{
    return factoryFolder.findChildFiles (juce::File::findFiles, false, "*.halvexpreset");
}
}

TEST (PresetFactory, EveryShippedPresetIsAWellFormedPresetFile)
{
    const auto files = factoryFiles();
    // At least twelve files are expected, which the per-mode check below needs: three or more for
    // each of four modes.
    ASSERT_GE (files.size(), 12);

    std::map<int, int> perMode;
    juce::StringArray names;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto preset = readPresetFile (file, false);
        ASSERT_TRUE (preset.has_value());

        // Written exactly as the program writes presets, under its own name, with a mode given.
        EXPECT_EQ (file.loadFileAsString(), presetToFileText (*preset));
        EXPECT_EQ (file.getFileName(), juce::File::createLegalFileName (preset->name) + ".halvexpreset");
        EXPECT_TRUE (file.loadFileAsString().contains ("mode=\""));
        EXPECT_EQ (preset->author, "QUILLAX");
        names.add (preset->name);
        ++perMode[preset->mode];

        // In range as written, not only after the reader's clamp.
        const auto element = juce::XmlDocument::parse (file);
        for (const auto& field : presetNumberFields)
        {
            ASSERT_TRUE (element->hasAttribute (field.id)) << field.id;
            const auto written = element->getDoubleAttribute (field.id);
            EXPECT_GE (written, field.minimum) << field.id;
            EXPECT_LE (written, field.maximum) << field.id;
        }
    }

    for (int mode = 0; mode < 4; ++mode)
        EXPECT_GE (perMode[mode], 3) << presetModeNames[(size_t) mode];

    // removeDuplicates with false compares letter case too, so only exact repeats of a name reduce
    // the count.
    names.removeDuplicates (false);
    EXPECT_EQ (names.size(), files.size());
}

TEST (PresetFactory, InstallScriptFillsTheSharedFolderAndKeepsExistingFiles)
{
    ScopedPresetFolders folders;
    const auto script = repositoryRoot.getChildFile ("scripts/install-presets.sh");
    // The command needs bash and /dev/null, and it discards the script's output so that only its
    // exit code is checked.
    const auto command = "bash \"" + script.getFullPathName() + "\" > /dev/null";

    // A preset the user saved over a factory one survives a second run.
    const auto firstName = factoryFiles()[0].getFileName();
    // The name attribute "Mine" is what findPresetByName looks for later, so finding it shows the
    // file was not replaced.
    ScopedPresetFolders::writePreset (folders.sharedFolder(), firstName, R"(name="Mine" decay="9")");

    for (int run = 0; run < 2; ++run)
    {
        ASSERT_EQ (std::system (command.toRawUTF8()), 0);

        PresetList presets;
        rescanPresets (presets);
        // The count still equals the factory count, because the user's file takes one factory
        // file's name instead of adding a file.
        EXPECT_EQ ((int) presets.size(), factoryFiles().size());
        EXPECT_NE (findPresetByName (presets, "Mine"), -1);
        for (const auto& p : presets)
            EXPECT_FALSE (p.isUser);
    }

    // The script must leave the user folder uncreated.
    EXPECT_FALSE (folders.userFolder().exists());
}
