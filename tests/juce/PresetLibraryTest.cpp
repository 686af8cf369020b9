// The preset list: folders, scan order, saving and its failures, lookups.
#include <gtest/gtest.h>

#include "IsolatedRun.h"
#include "PresetTestFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace halvex;
using halvex::test::ScopedPresetFolders;
using halvex::test::named;

namespace
{
juce::StringArray namesOf (const PresetList& presets)
{
    juce::StringArray names;
    for (const auto& p : presets)
        names.add (p.name + (p.isUser ? " (user)" : ""));
    return names;
}

void expectFreshValues (const Preset& p)
{
    const Preset fresh;
    EXPECT_EQ (p.mode, 2);
    for (const auto& field : presetNumberFields)
        EXPECT_EQ (p.*(field.member), fresh.*(field.member)) << field.id;
    EXPECT_FALSE (p.isUser);
    EXPECT_TRUE (p.author.isEmpty());
}
}

TEST (PresetLibrary, FoldersFollowTheApplicationDataFolders)
{
    ScopedPresetFolders folders;
    EXPECT_EQ (getSharedPresetFolder(), folders.root.getChildFile ("common/QUILLAX/Halvex/Presets"));
    EXPECT_EQ (getUserPresetFolder(), folders.root.getChildFile ("user/QUILLAX/Halvex/Presets"));
    EXPECT_FALSE (getSharedPresetFolder().exists());
}

TEST (PresetLibrary, NothingToReadGivesOneInitRecord)
{
    ScopedPresetFolders folders;

    for (int round = 0; round < 2; ++round)
    {
        PresetList presets { named ("stale"), named ("stale 2") };
        rescanPresets (presets);
        ASSERT_EQ (presets.size(), 1u);
        EXPECT_EQ (presets[0].name, "Init");
        expectFreshValues (presets[0]);

        // Second round: both folders exist but hold no preset file.
        ScopedPresetFolders::writeFile (folders.sharedFolder(), "readme.txt", "x");
        ScopedPresetFolders::writeFile (folders.userFolder(), "Hall.halvexpreset.bak", "<HalvexPreset/>");
    }
}

TEST (PresetLibrary, ScanOrderIgnoresCaseAndListsSharedBeforeUser)
{
    ScopedPresetFolders folders;
    for (auto* file : { "b.halvexpreset", "_x.halvexpreset", "c.HALVEXPRESET", "A.halvexpreset" })
        ScopedPresetFolders::writePreset (folders.userFolder(), file, {});
    for (auto* file : { "Z.halvexpreset", "m.halvexpreset" })
        ScopedPresetFolders::writePreset (folders.sharedFolder(), file, {});

    // Not listed: a preset in a subfolder, a folder named like a preset, other extensions.
    ScopedPresetFolders::writePreset (folders.userFolder().getChildFile ("Sub"), "Deep.halvexpreset", {});
    folders.sharedFolder().getChildFile ("Dir.halvexpreset").createDirectory();
    ScopedPresetFolders::writePreset (folders.userFolder(), "d.halvexpreset.old", {});

    PresetList presets;
    rescanPresets (presets);
    EXPECT_EQ (namesOf (presets).joinIntoString (","), "m,Z,A (user),b (user),c (user),_x (user)");
}

TEST (PresetLibrary, SameNameInBothFoldersGivesTwoRecords)
{
    ScopedPresetFolders folders;
    ScopedPresetFolders::writePreset (folders.sharedFolder(), "Hall.halvexpreset", R"(decay="5")");
    ScopedPresetFolders::writePreset (folders.userFolder(), "Hall.halvexpreset", R"(decay="6")");
    folders.makeSharedFolderUnwritable();

    PresetList presets;
    rescanPresets (presets);
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_EQ (findPresetByName (presets, "Hall"), 0);
    EXPECT_EQ (findPresetByName (presets, "hall"), -1);
    EXPECT_EQ (findPresetByName ({}, "Hall"), -1);

    juce::String error;
    const int index = savePreset (presets, named ("Hall", 7.0f), error);
    EXPECT_EQ (index, 1);
    EXPECT_TRUE (presets[1].isUser);
    EXPECT_EQ (presets[1].decay, 7.0f);
    EXPECT_EQ (presets[0].decay, 5.0f);
    EXPECT_TRUE (error.isEmpty());
}

TEST (PresetLibrary, WriteFolderIsTheSharedFolderOnlyWhenItTakesTheProbe)
{
    ScopedPresetFolders folders;
    EXPECT_EQ (getPresetWriteFolder(), folders.userFolder());
    EXPECT_FALSE (folders.userFolder().exists());

    folders.sharedFolder().createDirectory();
    EXPECT_EQ (getPresetWriteFolder(), folders.sharedFolder());
    EXPECT_FALSE (folders.sharedFolder().getChildFile (".halvex_write_test").exists());

    // A preset saved into a writable shared folder is listed as an installed one.
    PresetList presets;
    juce::String error;
    const int index = savePreset (presets, named ("Shared Save"), error);
    ASSERT_EQ (index, 0) << error;
    EXPECT_FALSE (presets[0].isUser);
    EXPECT_TRUE (folders.sharedFolder().getChildFile ("Shared Save.halvexpreset").existsAsFile());

    folders.makeSharedFolderUnwritable();
    EXPECT_EQ (getPresetWriteFolder(), folders.userFolder());
}

TEST (PresetLibrary, SaveUsesTheLegalFileNameAndKeepsTheName)
{
    ScopedPresetFolders folders;
    ScopedPresetFolders::writePreset (folders.userFolder(), "A.halvexpreset", {});
    ScopedPresetFolders::writePreset (folders.userFolder(), "C.halvexpreset", {});

    PresetList presets;
    juce::String error;
    const int index = savePreset (presets, named ("Big/Hall?"), error);
    ASSERT_EQ (index, 1) << error;
    EXPECT_EQ (presets[1].name, "Big/Hall?");
    EXPECT_TRUE (folders.userFolder().getChildFile ("BigHall.halvexpreset").existsAsFile());
    EXPECT_EQ (namesOf (presets).joinIntoString (","), "A (user),Big/Hall? (user),C (user)");
}

TEST (PresetLibrary, NoNameWritesOutsideTheWriteFolder)
{
    // Names a path parser would read as a home folder, a parent folder or a separator.
    const char* names[] = { "~Hall", "~", "~/Hall", "~root", "../Hall", "..", ".", "./Hall", "/tmp/Hall", "..\\Hall" };

    for (auto* name : names)
    {
        ScopedPresetFolders folders;
        const auto cwdBefore = juce::File::getCurrentWorkingDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");

        PresetList presets;
        juce::String error;
        const int index = savePreset (presets, named (name), error);
        ASSERT_GE (index, 0) << name << " " << error;
        EXPECT_EQ (presets[(size_t) index].name, name);

        const juce::File expected (folders.userFolder().getFullPathName() + "/" + juce::File::createLegalFileName (name) + ".halvexpreset");
        EXPECT_TRUE (expected.existsAsFile()) << name;
        EXPECT_EQ (folders.userFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << name;
        EXPECT_EQ (juce::File::getCurrentWorkingDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), cwdBefore) << name;
    }
}

// Any name saves: the file name loses control characters and is cut at a character boundary so
// that it and the hidden temporary file it is written through ("." + name + "_temp" + 8 hex
// digits, JUCE's) fit Linux's 255 bytes. The preset keeps its name as given.
namespace
{
// Saves a preset of this name into empty preset folders: it must be the one file, named
// fileStem + ".halvexpreset", and list as savedName, then and after a rescan.
void expectSavedAs (const juce::String& name, const juce::String& savedName, const juce::String& fileStem)
{
    ScopedPresetFolders folders;

    PresetList presets;
    juce::String error;
    const int index = savePreset (presets, named (name), error);
    ASSERT_GE (index, 0) << error;
    EXPECT_EQ (presets[(size_t) index].name, savedName);

    const auto files = folders.userFolder().findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFileName(), fileStem + ".halvexpreset");

    PresetList reread;
    rescanPresets (reread);
    ASSERT_EQ (reread.size(), 1u);
    EXPECT_EQ (reread[0].name, savedName);
}
}

TEST (PresetLibrary, EveryNameSavesUnderAFileNameLinuxTakes)
{
    const auto repeated = [] (const char* utf8, int times)
    {
        return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times);
    };
    const auto e = "\xc3\xa9";             // 2 bytes
    const auto euro = "\xe2\x82\xac";      // 3 bytes
    const auto han = "\xe6\xbc\xa2";       // 3 bytes, CJK
    const auto guitar = "\xf0\x9f\x8e\xb8"; // 4 bytes

    // At most 224 bytes of name: with ".halvexpreset" (13), the temporary file's 14 more and room
    // for a number JUCE appends should that name be taken (4), 255.
    const struct { juce::String name, stem; } cases[] = {
        { repeated (e, 112),       repeated (e, 112) },
        { repeated (e, 113),       repeated (e, 112) },
        { repeated (e, 118),       repeated (e, 112) },
        { repeated (e, 121),       repeated (e, 112) },
        { repeated (e, 128),       repeated (e, 112) },
        { "a" + repeated (e, 127), "a" + repeated (e, 111) },   // 223 bytes: no half character
        { repeated (euro, 128),    repeated (euro, 74) },
        { repeated (han, 100),     repeated (han, 74) },
        { repeated (guitar, 128),  repeated (guitar, 56) },
        { repeated ("n", 300),     repeated ("n", 128) },        // JUCE's 128 characters
        { "Dark\tHall\x01\x1f\x7f\r\n!", "DarkHall!" },
        { "\x01\x02", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        expectSavedAs (c.name, c.name, c.stem);
        EXPECT_LE (juce::String ("." + c.stem + "_tempffffffff.halvexpreset").getNumBytesAsUTF8(), 255u);
    }
}

// Files saved before control characters were taken out of file names load as they did.
TEST (PresetLibrary, AFileNameWithControlCharactersStillLoads)
{
    ScopedPresetFolders folders;
    ScopedPresetFolders::writePreset (folders.userFolder(), "Old\tHall.halvexpreset", "decay=\"4\"");

    PresetList presets;
    rescanPresets (presets);
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (presets[0].name, "Old\tHall");
    EXPECT_EQ (presets[0].decay, 4.0f);
}

TEST (PresetLibrary, SavingOverAnExistingFileReplacesIt)
{
    ScopedPresetFolders folders;
    PresetList presets;
    juce::String error;
    ASSERT_EQ (savePreset (presets, named ("Dark", 3.0f), error), 0);

    // "Da:rk" has the same legal file name as "Dark".
    ASSERT_EQ (savePreset (presets, named ("Da:rk", 9.0f), error), 0);
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (presets[0].name, "Da:rk");
    EXPECT_EQ (presets[0].decay, 9.0f);
    EXPECT_EQ (folders.userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (PresetLibrary, SaveFailuresReportThePathAndLeaveTheListAlone)
{
    const struct { const char* blockedPath; const char* errorStart; const char* errorPath; } cases[] = {
        // A plain file where a folder must be created.
        { "user/QUILLAX", "Cannot create folder ", "user/QUILLAX/Halvex/Presets" },
        // A folder with content where the preset file must go.
        { "user/QUILLAX/Halvex/Presets/Dark.halvexpreset/inside", "Cannot write ", "user/QUILLAX/Halvex/Presets/Dark.halvexpreset" },
    };

    for (const auto& c : cases)
    {
        ScopedPresetFolders folders;
        const auto blocker = folders.root.getChildFile (c.blockedPath);
        ScopedPresetFolders::writeFile (blocker.getParentDirectory(), blocker.getFileName(), "blocker");

        PresetList presets { named ("One"), named ("Two") };
        juce::String error;
        EXPECT_EQ (savePreset (presets, named ("Dark"), error), -1);
        EXPECT_EQ (error, c.errorStart + folders.root.getChildFile (c.errorPath).getFullPathName());
        EXPECT_EQ (namesOf (presets).joinIntoString (","), "One,Two");
        EXPECT_EQ (blocker.loadFileAsString(), "blocker");
    }
}

// Surrogate code points, which pasted text can carry, are not UTF-8: a pair becomes the
// character it stands for and a lone one U+FFFD, in the file name and in the file, so that the
// preset saves and reloads under that name.
TEST (PresetLibrary, SurrogatesInANameAreReplacedBeforeSaving)
{
    const auto chars = [] (std::initializer_list<juce::juce_wchar> characters)
    {
        juce::String s;
        for (auto c : characters)
            s += juce::String::charToString (c);
        return s;
    };

    const struct { const char* what; juce::String name; juce::String saved; } cases[] = {
        { "a lone high surrogate",   "Hall " + chars ({ 0xd800 }),           "Hall " + chars ({ 0xfffd }) },
        { "a lone low surrogate",    chars ({ 0xdfff }) + " Room",           chars ({ 0xfffd }) + " Room" },
        { "a pair",                  "Keys " + chars ({ 0xd83c, 0xdfb9 }),   "Keys " + chars ({ 0x1f3b9 }) },
        { "a pair the wrong way",    chars ({ 0xdfb9, 0xd83c }),             chars ({ 0xfffd, 0xfffd }) },
        { "no surrogate",            chars ({ 0xd7ff, 0xe000, 0x1f3b9 }),    chars ({ 0xd7ff, 0xe000, 0x1f3b9 }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectSavedAs (c.name, c.saved, c.saved);
    }
}

// A preset the scan could not list under its name is not written: the save fails with the path,
// and no file is left behind.
TEST (PresetLibrary, ANameThatWouldNotReadBackIsNotSaved)
{
    const struct { const char* what; juce::String name; } cases[] = {
        { "a file over a megabyte",  juce::String::repeatedString ("n", 1 << 20) },
        { "a control character beside the top private-use plane",
          "A" + juce::String::charToString (7) + juce::String::charToString (0x10f000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedPresetFolders folders;

        PresetList presets { named ("One") };
        juce::String error;
        EXPECT_EQ (savePreset (presets, named (c.name), error), -1);
        EXPECT_TRUE (error.startsWith ("Cannot write " + folders.userFolder().getFullPathName() + "/")) << error;
        EXPECT_EQ (namesOf (presets).joinIntoString (","), "One");
        EXPECT_EQ (folders.userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    }
}

TEST (PresetLibrary, GetPresetClampsTheIndex)
{
    const PresetList presets { named ("a"), named ("b"), named ("c") };
    const struct { int index; const char* name; } cases[] = {
        { -5, "a" }, { -1, "a" }, { 0, "a" }, { 1, "b" }, { 2, "c" }, { 3, "c" }, { 99, "c" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getPreset (presets, c.index).name, c.name) << c.index;
}

// Entries made with raw bytes: names that are not UTF-8 (as copied from older systems), a pipe
// that would block a reader for ever and a link to an endless device, all named like presets.
// JUCE's own folder iterator writes past its buffer on such a name, so these are removed here
// before the folder is deleted.
class RawFolderEntries
{
public:
    explicit RawFolderEntries (const juce::File& folder) : path (folder.getFullPathName().toStdString() + "/") {}

    ~RawFolderEntries()
    {
        for (const auto& name : names)
            ::unlink ((path + name).c_str());
    }

    bool file (const std::string& name, const std::string& content)
    {
        names.push_back (name);
        const auto fd = ::open ((path + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        const bool written = fd >= 0 && ::write (fd, content.data(), content.size()) == (ssize_t) content.size();
        return ::close (fd) == 0 && written;
    }

    bool pipe (const std::string& name)                                 { names.push_back (name); return ::mkfifo ((path + name).c_str(), 0644) == 0; }
    bool link (const std::string& name, const std::string& target)      { names.push_back (name); return ::symlink (target.c_str(), (path + name).c_str()) == 0; }

private:
    std::string path;
    std::vector<std::string> names;
};

TEST (PresetLibrary, OnlyReadablePresetFilesAreListedWhateverElseTheFolderHolds)
{
    ScopedPresetFolders folders;
    const auto folder = folders.userFolder();
    for (auto* name : { "A", "b", "\xc3\x89t\xc3\xa9" })
        ScopedPresetFolders::writePreset (folder, juce::String::fromUTF8 (name) + ".halvexpreset", {});

    RawFolderEntries raw (folder);
    const auto preset = [] (const char* name) { return std::string ("<HalvexPreset name=\"") + name + "\"/>"; };
    ASSERT_TRUE (raw.file ("\x80.halvexpreset", preset ("lone continuation byte")));
    ASSERT_TRUE (raw.file ("\xc0" "A.halvexpreset", preset ("lead byte before ASCII")));
    ASSERT_TRUE (raw.file ("Caf\xe9.halvexpreset", preset ("Latin-1 name")));
    ASSERT_TRUE (raw.file ("\xc0\xaf.halvexpreset", preset ("overlong slash")));
    ASSERT_TRUE (raw.file ("\xed\xa0\x80.halvexpreset", preset ("surrogate")));
    ASSERT_TRUE (raw.file ("cut\xf0\x9f", preset ("cut sequence, no extension")));
    ASSERT_TRUE (raw.file ("~Home.halvexpreset", preset ("~Home")));
    ASSERT_TRUE (raw.pipe ("Pipe.halvexpreset"));
    ASSERT_TRUE (raw.link ("Zero.halvexpreset", "/dev/zero"));
    ASSERT_TRUE (raw.link ("Dangling.halvexpreset", "/nonexistent/halvex"));
    ASSERT_TRUE (raw.link ("Linked.halvexpreset", folder.getChildFile ("A.halvexpreset").getFullPathName().toStdString()));

    // In a child with a time limit: the pipe would block and the device never end.
    const auto outcome = halvex::test::runIsolated ([&folder]
    {
        PresetList presets;
        loadPresetsFromFolder (presets, folder, true);
        const auto names = namesOf (presets).joinIntoString (",");
        if (names == juce::String::fromUTF8 ("A (user),b (user),Linked (user),~Home (user),\xc3\x89t\xc3\xa9 (user)"))
            return 0;
        std::fprintf (stderr, "listed: %s\n", names.toRawUTF8());
        return 1;
    });

    EXPECT_TRUE (outcome.exitedWith (0)) << outcome;
}
