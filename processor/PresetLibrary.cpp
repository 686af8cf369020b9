#include "PresetLibrary.h"

#include "AppDataFolders.h"
#include "RawFileAccess.h"
#include "PresetFile.h"
#include "PresetFileName.h"

#include <algorithm>
#include <string>

namespace halvex
{
namespace
{
    juce::File presetFolderUnder (const juce::File& appDataFolder)
    {
        return appDataFolder.getChildFile (makerName).getChildFile ("Halvex").getChildFile ("Presets");
    }

    bool isPresetFileName (const juce::String& fileName)
    {
        return fileName.endsWithIgnoreCase (presetFileExtension);
    }

    // Whether a preset file of this name and text would be listed by a scan, under this name.
    bool readsBackAs (const juce::String& fileName, const juce::String& text, const juce::String& name)
    {
        const auto* fileNameBytes = fileName.toRawUTF8();

        if (! platform::isValidUtf8 (fileNameBytes, fileName.getNumBytesAsUTF8()))
            return false;

        const auto preset = readPresetText (text, {}, true);
        return preset.has_value() && preset->name == name;
    }

    // The text upper-cased character by character: keys that sort as the texts compare
    // character by character after upper-casing both (a text that is a prefix of the other
    // sorts first).
    std::u32string upperCaseKey (const juce::String& text)
    {
        std::u32string key;
        key.reserve ((size_t) text.length());

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            key += (char32_t) juce::CharacterFunctions::toUpperCase (p.getAndAdvance());

        return key;
    }
}

juce::File getSharedPresetFolder()
{
    return presetFolderUnder (platform::getCommonAppDataFolder());
}

juce::File getUserPresetFolder()
{
    return presetFolderUnder (platform::getUserAppDataFolder());
}

juce::File getPresetWriteFolder()
{
    const auto shared = getSharedPresetFolder();

    if (platform::isExistingFolder (shared))
    {
        const auto probe = shared.getChildFile (".halvex_write_test");
        const bool writable = probe.replaceWithText ("x");
        probe.deleteFile();

        if (writable)
            return shared;
    }

    return getUserPresetFolder();
}

void loadPresetsFromFolder (PresetList& presets, const juce::File& folder, bool isUser)
{
    if (! platform::isExistingFolder (folder))
        return;

    // Listed unfiltered and matched here: JUCE's wildcards follow the file system's letter case.
    // Sorted by full path ignoring case; all share the folder's path, so their names decide.
    std::vector<std::pair<std::u32string, juce::File>> files;

    for (auto& file : platform::listFilesInFolder (folder))
    {
        const auto name = file.getFileName();

        if (isPresetFileName (name))
            files.emplace_back (upperCaseKey (name), std::move (file));
    }

    std::sort (files.begin(), files.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& entry : files)
        if (auto preset = readPresetFile (entry.second, isUser))
            presets.push_back (std::move (*preset));
}

void rescanPresets (PresetList& presets)
{
    presets.clear();
    loadPresetsFromFolder (presets, getSharedPresetFolder(), false);
    loadPresetsFromFolder (presets, getUserPresetFolder(), true);

    if (presets.empty())
    {
        Preset init;
        init.name = "Init";
        presets.push_back (init);
    }
}

int savePreset (PresetList& presets, Preset preset, juce::String& errorText)
{
    preset.isUser = true;
    preset.name = withoutSurrogates (preset.name);
    preset.author = withoutSurrogates (preset.author);

    const auto folder = getPresetWriteFolder();

    if (folder.createDirectory().failed())
    {
        errorText = "Cannot create folder " + folder.getFullPathName();
        return -1;
    }

    // Joined by hand: getChildFile would read a leading "~" as a home folder, so a name such as
    // "~Hall" would leave the write folder.
    const auto fileName = makePresetFileName (preset.name);
    const juce::File target (juce::File::addTrailingSeparator (folder.getFullPathName()) + fileName);
    const auto text = presetToFileText (preset);

    // Nothing is written that the scan would not list under this name.
    if (! readsBackAs (fileName, text, preset.name) || ! replaceFileWithText (target, text))
    {
        errorText = "Cannot write " + target.getFullPathName();
        return -1;
    }

    rescanPresets (presets);

    for (int i = (int) presets.size(); --i >= 0;)
        if (presets[(size_t) i].name == preset.name)
            return i;

    // Written but not listed (unreadable to this user, say): a failed save leaves no file.
    target.deleteFile();
    rescanPresets (presets);
    errorText = "Cannot write " + target.getFullPathName();
    return -1;
}

const Preset& getPreset (const PresetList& presets, int index)
{
    jassert (! presets.empty());
    return presets[(size_t) juce::jlimit (0, (int) presets.size() - 1, index)];
}

int findPresetByName (const PresetList& presets, const juce::String& name)
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            return (int) i;

    return -1;
}
}
