// Reading settings.json, as every processor's constructor does, for files of the largest length
// that is still read (and half of it), filled in the ways that cost the reader most:
//   longNumbers: an array of 22-digit numbers, each too long for JUCE's parser and so rewritten
//   manyMembers: as many object members as are read, each name a new one
//   longText:    one long string
#include "UpdateChecker.h"

#include <benchmark/benchmark.h>

namespace
{
enum class Filling { longNumbers, manyMembers, longText };

juce::String settingsText (Filling filling, size_t bytes)
{
    const juce::String head = "{\"checkForUpdates\": false, \"lastCheck\": 1765000000123, \"latest\": \"0.4.0\", "
                              "\"url\": \"https://www.quillax.example/dl\", \"pad\": ";
    const juce::String tail = "}";

    juce::MemoryOutputStream body;
    const auto room = bytes - (size_t) head.getNumBytesAsUTF8() - (size_t) tail.getNumBytesAsUTF8() - 2;

    if (filling == Filling::longText)
    {
        body << "\"" << juce::String::repeatedString ("a", (int) room - 2) << "\"";
    }
    else if (filling == Filling::manyMembers)
    {
        // The five members above and these make the most that are read.
        constexpr int members = 995;
        const auto value = juce::String::repeatedString ("a", (int) room / members - 20);
        body << "{";

        for (int i = 0; i < members; ++i)
            body << (i > 0 ? ", " : "") << "\"member" << i << "\": \"" << value << "\"";

        body << "}";
    }
    else
    {
        body << "[";

        for (int i = 0; body.getDataSize() + 40 < room; ++i)
            body << (i > 0 ? ", " : "") << "1234567890123456789012";

        body << "]";
    }

    auto text = head + body.toString() + tail;
    return text + juce::String::repeatedString (" ", (int) (bytes - (size_t) text.getNumBytesAsUTF8()));
}

void loadSettingsFile (benchmark::State& state, Filling filling)
{
    const auto bytes = (size_t) state.range (0);
    UpdateChecker checker (UpdateSiteAddresses::forSite ("http://127.0.0.1:9", "http://127.0.0.1:9"));
    const auto file = checker.getSettingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText (settingsText (filling, bytes));

    for (auto _ : state)
    {
        checker.checkForUpdates = true;
        checker.loadSettings();
        benchmark::DoNotOptimize (checker.checkForUpdates.load());
    }

    // The file was read and understood, not refused.
    state.counters["read"] = checker.checkForUpdates.load() ? 0.0 : 1.0;
    state.SetBytesProcessed (state.iterations() * (int64_t) bytes);
    file.deleteFile();
}

void loadSettingsOfLongNumbers (benchmark::State& state) { loadSettingsFile (state, Filling::longNumbers); }
void loadSettingsOfManyMembers (benchmark::State& state) { loadSettingsFile (state, Filling::manyMembers); }
void loadSettingsOfLongText (benchmark::State& state)    { loadSettingsFile (state, Filling::longText); }

constexpr int64_t largestRead = (int64_t) UpdateChecker::maxSettingsFileBytes;
}

BENCHMARK (loadSettingsOfLongNumbers)->Arg (largestRead / 2)->Arg (largestRead)->Unit (benchmark::kMillisecond);
BENCHMARK (loadSettingsOfManyMembers)->Arg (largestRead / 2)->Arg (largestRead)->Unit (benchmark::kMillisecond);
BENCHMARK (loadSettingsOfLongText)->Arg (largestRead)->Unit (benchmark::kMillisecond);
