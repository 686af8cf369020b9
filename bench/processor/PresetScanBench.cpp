// Rescanning preset folders that hold many files, as the menu's reload and every save do.
#include <benchmark/benchmark.h>

#include "PresetFile.h"
#include "PresetLibrary.h"

#include <cstdlib>

namespace
{
// Fills a throw-away user preset folder with presets and points the application-data folders at it.
class ScratchPresetFolders
{
public:
    // Builds the whole tree under a fresh temporary child named for the benchmark, so removing
    // root in the destructor removes every preset, and both the user and common folders, in one
    // call.
    explicit ScratchPresetFolders (int numPresets)
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("halvex-preset-bench", {}, false))
    {
        // Set before the preset folder is looked up below, and with the overwrite flag 1, so
        // values already in the environment are replaced for the rest of the process.
        setenv ("XDG_CONFIG_HOME", root.getChildFile ("user").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_DIRS", root.getChildFile ("common").getFullPathName().toRawUTF8(), 1);

        const auto folder = halvex::getUserPresetFolder();
        folder.createDirectory();

        juce::Random random (1);
        for (int i = 0; i < numPresets; ++i)
        {
            halvex::Preset preset;
            // The index on the end keeps each name unique even when the random number repeats, so
            // 2000 presets give 2000 files rather than overwriting one another.
            preset.name = "Preset " + juce::String (random.nextInt (1000000)) + " " + juce::String (i);
            preset.mode = i % 4;
            // nextFloat lies in [0, 1), so decay spans 0.1 up to just under 30.0.
            preset.decay = 0.1f + random.nextFloat() * 29.9f;
            folder.getChildFile (preset.name + ".halvexpreset").replaceWithText (halvex::presetToFileText (preset));
        }
    }

    ~ScratchPresetFolders() { root.deleteRecursively(); }

private:
    juce::File root;
};

void rescanManyPresets (benchmark::State& state)
{
    // The folder is filled once, before timing starts, so the loop times the rescans alone.
    const ScratchPresetFolders folders ((int) state.range (0));
    std::vector<halvex::Preset> presets;

    for (auto _ : state)
    {
        halvex::rescanPresets (presets);
        benchmark::DoNotOptimize (presets.data());
    }

    // Taken from the last scan, which lets the output show how many files the rescan actually
    // found.
    state.counters["presets"] = (double) presets.size();
    state.SetItemsProcessed (state.iterations() * (int64_t) presets.size());
}
}

BENCHMARK (rescanManyPresets)->Arg (2000)->Unit (benchmark::kMillisecond);
