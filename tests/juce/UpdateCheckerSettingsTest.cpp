#include "ScopedConfigFolder.h"
#include "UpdateChecker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
    UpdateSiteAddresses testSite()
    {
        return UpdateSiteAddresses::forSite ("https://www.quillax.example", "https://quillax.example");
    }

    class UpdateCheckerSettings : public ::testing::Test
    {
    protected:
        ScopedConfigFolder config;
    };

    TEST_F (UpdateCheckerSettings, FileLivesInTheMakersFolderUnderTheUserFolder)
    {
        const UpdateChecker checker (testSite());
        EXPECT_EQ (checker.getSettingsFile(), config.getSettingsFile());
        EXPECT_EQ (checker.getThreadName(), "Halvex update check");
    }

    TEST_F (UpdateCheckerSettings, SaveWritesTheFourKeysInOrderAsOneDocument)
    {
        UpdateChecker checker (testSite());
        checker.checkForUpdates = false;
        checker.saveSettings();

        const auto file = config.getSettingsFile();
        ASSERT_TRUE (file.existsAsFile());

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        ASSERT_GT (bytes.getSize(), 3u);
        EXPECT_NE (static_cast<unsigned char> (bytes[0]), 0xef) << "no byte-order mark";

        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.contains ("\r\n"));

        const auto keys = { "\"checkForUpdates\"", "\"lastCheck\"", "\"latest\"", "\"url\"" };
        int previous = -1;
        for (const auto* key : keys)
        {
            const auto at = text.indexOf (key);
            EXPECT_GT (at, previous) << key;
            previous = at;
        }

        const auto parsed = juce::JSON::parse (text);
        EXPECT_FALSE (static_cast<bool> (parsed["checkForUpdates"]));
        EXPECT_EQ (static_cast<juce::int64> (parsed["lastCheck"]), 0);
        EXPECT_EQ (parsed["latest"].toString(), "");
        EXPECT_EQ (parsed["url"].toString(), "");

        // Nothing but the target is left behind by the temporary-file replacement.
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }

    TEST_F (UpdateCheckerSettings, LoadReadsWhatWasSaved)
    {
        config.writeSettings ("{\"checkForUpdates\": false, \"lastCheck\": 1765000000123, "
                              "\"latest\": \"0.4.0\", \"url\": \"https://www.quillax.example/dl\"}");

        UpdateChecker checker (testSite());
        checker.loadSettings();

        EXPECT_FALSE (checker.checkForUpdates.load());
        EXPECT_EQ (checker.getLastCheckMs(), 1765000000123);
        EXPECT_EQ (checker.getCachedLatest(), "0.4.0");
        EXPECT_EQ (checker.getCachedUrl(), "https://www.quillax.example/dl");
    }

    //==============================================================================
    struct BadSettingsCase
    {
        const char* name;
        juce::String content;
        bool checkForUpdates;
        juce::int64 lastCheck;
        juce::String latest;
    };

    void PrintTo (const BadSettingsCase& c, std::ostream* os) { *os << c.name; }

    const unsigned char binaryPattern[] = { 0xff, 0xfe, 0x00, 0x7b, 0xc3, 0x28, 0x01, 0x5b, 0xf8, 0x88, 0x80, 0x22 };

    class BadSettingsFileTest : public ::testing::TestWithParam<BadSettingsCase>
    {
    protected:
        ScopedConfigFolder config;
    };

    TEST_P (BadSettingsFileTest, LeavesDefaultsOrConvertsWithoutCrashing)
    {
        const auto& c = GetParam();
        if (c.content == "<binary>")
        {
            // Raw bytes: a UTF-16 byte-order mark, invalid UTF-8, zeros and control codes.
            juce::MemoryBlock bytes;
            for (int i = 0; i < 4096; ++i)
                bytes.append (&binaryPattern[i % (int) sizeof (binaryPattern)], 1);
            config.writeSettings ({});
            config.getSettingsFile().replaceWithData (bytes.getData(), bytes.getSize());
        }
        else if (c.content != "<missing>")
        {
            config.writeSettings (c.content);
        }

        UpdateChecker checker (testSite());
        checker.checkForUpdates = true;
        checker.loadSettings();

        EXPECT_EQ (checker.checkForUpdates.load(), c.checkForUpdates);
        EXPECT_EQ (checker.getLastCheckMs(), c.lastCheck);
        EXPECT_EQ (checker.getCachedLatest(), c.latest);

        // Opening an editor on top of such a file must not crash either; keep the check from
        // reaching out by leaving only the republishing path open or by switching it off.
        checker.checkForUpdates = false;
        checker.startAutomaticCheck();
        EXPECT_FALSE (checker.isThreadRunning());
    }

    INSTANTIATE_TEST_SUITE_P (UpdateCheckerSettings, BadSettingsFileTest, ::testing::Values (
        BadSettingsCase { "missing", "<missing>", true, 0, "" },
        BadSettingsCase { "empty", "", true, 0, "" },
        BadSettingsCase { "binary", "<binary>", true, 0, "" },
        BadSettingsCase { "array", "[true, 1, \"0.4.0\"]", true, 0, "" },
        BadSettingsCase { "number", "42", true, 0, "" },
        BadSettingsCase { "string", "\"checkForUpdates\"", true, 0, "" },
        BadSettingsCase { "truncated", "{\"checkForUpdates\": false, \"lastCheck\": 12", true, 0, "" },
        BadSettingsCase { "wrongTypes", "{\"lastCheck\": \"soon\", \"checkForUpdates\": 3}", true, 0, "" },
        BadSettingsCase { "zeroAsFalse", "{\"checkForUpdates\": 0, \"lastCheck\": 17.9}", false, 17, "" },
        BadSettingsCase { "numericText", "{\"lastCheck\": \"12345\", \"latest\": 0.4}", true, 12345, "0.4" },
        BadSettingsCase { "lastCheckBeyondInt64", "{\"lastCheck\": -1e300}", true, 0, "" },
        // Numbers too long for the parser's sums keep their text.
        BadSettingsCase { "overlongNumbers", "{\"latest\": 123456789012345678901234567890, \"url\": 2e1234567890}", true, 0,
                          "123456789012345678901234567890" },
        BadSettingsCase { "objectsAreNoText", "{\"latest\": {\"a\": 1}, \"url\": [1, 2]}", true, 0, "" },
        BadSettingsCase { "deeplyNested", juce::String::repeatedString ("[", 200000), true, 0, "" },
        BadSettingsCase { "deeplyNestedInObject", "{\"latest\": \"1\", \"x\": " + juce::String::repeatedString ("{\"a\":", 100000), true, 0, "" },
        BadSettingsCase { "hugeLatest", "{\"latest\": \"" + juce::String::repeatedString ("7", 100000) + "\"}", true, 0,
                          juce::String::repeatedString ("7", 100000) }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    TEST_F (UpdateCheckerSettings, HugeCachedLatestIsRepublishedWithoutHanging)
    {
        const auto digits = juce::String::repeatedString ("7", 100000);
        config.writeSettings ("{\"lastCheck\": " + juce::String (juce::Time::currentTimeMillis() - 1000)
                              + ", \"latest\": " + digits + ", \"url\": \"https://www.quillax.example/dl\"}");

        UpdateChecker checker (testSite());
        checker.loadSettings();
        checker.startAutomaticCheck();

        EXPECT_FALSE (checker.isThreadRunning());
        const auto r = checker.getResult();
        EXPECT_TRUE (r.updateAvailable);
        EXPECT_FALSE (r.latestVersion.isEmpty());
        EXPECT_EQ (r.resultSequence, 0);
    }

    TEST_F (UpdateCheckerSettings, UnwritableFolderIsSilent)
    {
        // A plain file where the maker's folder should be: the folder cannot be created.
        config.getFolder().getChildFile ("QUILLAX").replaceWithText ("in the way");

        UpdateChecker checker (testSite());
        checker.checkForUpdates = false;
        checker.saveSettings();

        EXPECT_FALSE (config.getSettingsFile().existsAsFile());
        EXPECT_FALSE (checker.checkForUpdates.load());
    }

    // The check thread and the menu toggle may write at the same moment; a reader must only
    // ever see one whole document, and the file ends with the last values written.
    TEST_F (UpdateCheckerSettings, ConcurrentWritersLeaveOneWholeDocument)
    {
        UpdateChecker first (testSite());
        UpdateChecker second (testSite());
        std::atomic<bool> writing { true };
        std::atomic<int> brokenReads { 0 };

        std::thread reader ([&]
        {
            const auto file = config.getSettingsFile();
            while (writing)
            {
                if (! file.existsAsFile())
                    continue;

                // Read through one open descriptor to its end: JUCE's whole-file reader asks the
                // path for the length, which may already belong to the next version.
                std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
                if (! in)
                    continue;
                const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
                const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
                auto* object = parsed.getDynamicObject();
                if (object == nullptr || object->getProperties().size() != 4)
                    ++brokenReads;
            }
        });

        std::thread toggler ([&]
        {
            for (int i = 0; i < 300; ++i)
            {
                first.checkForUpdates = (i % 2) == 0;
                first.saveSettings();
            }
        });

        for (int i = 0; i < 300; ++i)
            second.saveSettings();

        toggler.join();
        writing = false;
        reader.join();

        EXPECT_EQ (brokenReads.load(), 0);

        first.checkForUpdates = true;
        first.saveSettings();
        UpdateChecker reloaded (testSite());
        reloaded.checkForUpdates = false;
        reloaded.loadSettings();
        EXPECT_TRUE (reloaded.checkForUpdates.load());
    }
}
