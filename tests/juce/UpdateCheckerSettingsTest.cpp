#include "DeferredTasks.h"
#include "DestructionWatchdog.h"
#include "HostileJsonNumbers.h"
#include "IsolatedRun.h"
#include "LocalHttpServer.h"
#include "ScopedConfigFolder.h"
#include "UpdateChecker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // A slow disk, for one process only: each rename (the last step of a save, which holds the
    // lock meanwhile) takes this much longer. The first slow one is announced on a pipe.
    struct SlowRenames
    {
        std::atomic<int> delayMs { 0 };
        std::atomic<int> announceTo { -1 };
    };

    SlowRenames slowRenames;
}

extern "C" int rename (const char* from, const char* to) noexcept
{
    using Rename = int (*) (const char*, const char*);
    static const auto realRename = reinterpret_cast<Rename> (::dlsym (RTLD_NEXT, "rename"));

    if (const auto delayMs = slowRenames.delayMs.load(); delayMs > 0)
    {
        if (const auto fd = slowRenames.announceTo.exchange (-1); fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, "r", 1);
            ::close (fd);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
    }

    return realRename (from, to);
}

namespace
{
    using halvex::platform::DeferredTasks;

    // Saves finished in the background end within settingsRetryMs; far longer is a hang.
    constexpr std::chrono::seconds backgroundSavesBound { 60 };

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

        // Nothing but the target and the lock file is left behind by the temporary-file replacement.
        EXPECT_TRUE (file.getSiblingFile ("settings.json.lock").existsAsFile());
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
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
        std::optional<std::string> bytes {};  // the file's bytes as they stand, in place of content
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
        else if (c.bytes.has_value())
        {
            config.writeSettings ({});
            config.getSettingsFile().replaceWithData (c.bytes->data(), c.bytes->size());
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
        // Byte-order marks with nothing, or next to nothing, after them.
        BadSettingsCase { "utf8MarkAlone", "", true, 0, "", std::string ("\xef\xbb\xbf") },
        BadSettingsCase { "utf8MarkAndOneByte", "", true, 0, "", std::string ("\xef\xbb\xbf{") },
        BadSettingsCase { "utf16LittleEndianMarkAlone", "", true, 0, "", std::string ("\xff\xfe") },
        BadSettingsCase { "utf16BigEndianMarkAlone", "", true, 0, "", std::string ("\xfe\xff") },
        BadSettingsCase { "utf8MarkBeforeTheObject", "", false, 5, "0.4.0",
                          std::string ("\xef\xbb\xbf{\"checkForUpdates\": false, \"lastCheck\": 5, \"latest\": \"0.4.0\"}") },
        BadSettingsCase { "hugeLatest", "{\"latest\": \"" + juce::String::repeatedString ("7", 100000) + "\"}", true, 0,
                          juce::String::repeatedString ("7", 100000) }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    // Numbers the framework's parser would add up past the int64 range: the whole file reads as
    // one that does not parse, whatever it says before.
    std::vector<BadSettingsCase> settingsEndingInHostileNumbers()
    {
        std::vector<BadSettingsCase> cases;

        for (const auto& number : hostileJsonNumbers())
            cases.push_back ({ number.name, "{\"checkForUpdates\": false, \"latest\": \"0.4.0\", \"lastCheck\": " + number.text(),
                               true, 0, "" });

        return cases;
    }

    INSTANTIATE_TEST_SUITE_P (HostileNumbers, BadSettingsFileTest, ::testing::ValuesIn (settingsEndingInHostileNumbers()),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    //==============================================================================
    // Whatever stands at the settings file's path, reading and saving neither block nor take
    // long: only a regular file of at most maxSettingsFileBytes is read, anything else reads as
    // a file that does not parse.
    struct SettingsPathCase
    {
        const char* name;
        std::function<bool (const juce::File& settingsFile)> make;
        bool read;  // its "checkForUpdates": false and "lastCheck": 42 were taken
    };

    void PrintTo (const SettingsPathCase& c, std::ostream* os) { *os << c.name; }

    bool writeSettingsOfLength (const juce::File& file, size_t bytes)
    {
        const juce::String document ("{\"checkForUpdates\": false, \"lastCheck\": 42}");
        const auto text = document + juce::String::repeatedString (" ", (int) bytes - document.length());
        return file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    bool symlink (const juce::File& link, const juce::String& target)
    {
        return ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
    }

    class SettingsPathTest : public ::testing::TestWithParam<SettingsPathCase>
    {
    protected:
        ScopedConfigFolder config;
    };

    TEST_P (SettingsPathTest, OnlyASmallRegularFileIsRead)
    {
        const auto& c = GetParam();
        const auto file = config.getSettingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.make (file));

        UpdateChecker checker (testSite());
        finishWithinOrDie ([&] { checker.loadSettings(); }, 5000, std::string ("loading settings from ") + c.name);

        EXPECT_EQ (checker.checkForUpdates.load(), ! c.read);
        EXPECT_EQ (checker.getLastCheckMs(), c.read ? 42 : 0);

        // A save reads the file's switch first, then puts a file of its own in place.
        finishWithinOrDie ([&] { checker.saveSettings(); }, 5000, std::string ("saving settings over ") + c.name);
    }

    INSTANTIATE_TEST_SUITE_P (UpdateCheckerSettings, SettingsPathTest, ::testing::Values (
        SettingsPathCase { "largestRead", [] (const juce::File& f) { return writeSettingsOfLength (f, UpdateChecker::maxSettingsFileBytes); }, true },
        SettingsPathCase { "oneByteTooLong", [] (const juce::File& f) { return writeSettingsOfLength (f, UpdateChecker::maxSettingsFileBytes + 1); }, false },
        SettingsPathCase { "hugeSparseFile", [] (const juce::File& f)
            {
                return writeSettingsOfLength (f, 100) && ::truncate (f.getFullPathName().toRawUTF8(), (off_t) 8 << 30) == 0;
            }, false },
        SettingsPathCase { "namedPipe", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; }, false },
        SettingsPathCase { "linkToDevZero", [] (const juce::File& f) { return symlink (f, "/dev/zero"); }, false },
        SettingsPathCase { "linkToPipe", [] (const juce::File& f)
            {
                const auto pipe = f.getSiblingFile ("pipe");
                return ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) == 0 && symlink (f, pipe.getFullPathName());
            }, false },
        SettingsPathCase { "linkToSettings", [] (const juce::File& f)
            {
                const auto real = f.getSiblingFile ("real.json");
                return writeSettingsOfLength (real, 200) && symlink (f, real.getFullPathName());
            }, true },
        SettingsPathCase { "danglingLink", [] (const juce::File& f) { return symlink (f, f.getSiblingFile ("gone").getFullPathName()); }, false },
        SettingsPathCase { "folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, false }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    //==============================================================================
    // Two instances share one settings file (two in one host, or a host and the standalone
    // program). Either user's choice on automatic checks holds in the other.
    class SharedSettingsFile : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (server.isListening());
            server.setResponse (UpdateChecker::versionDocumentPaths[0],
                                { 200, "{\"latest\": \"0.4.0\", \"url\": \"" + server.getBaseUrl() + "/dl\"}" });

            // No check done yet: opening an editor would start one.
            config.writeSettings ("{\"checkForUpdates\": true, \"lastCheck\": 0}");

            for (auto* checker : { &first, &second })
            {
                *checker = std::make_unique<UpdateChecker> (UpdateSiteAddresses::forSite (server.getBaseUrl(), {}));
                (*checker)->loadSettings();
            }
        }

        // What the menu's "Check for new versions automatically" does.
        static void chooseAutomaticChecks (UpdateChecker& checker)
        {
            checker.checkForUpdates = ! checker.checkForUpdates.load();
            checker.saveSettings();
        }

        juce::var saved() const { return juce::JSON::parse (config.getSettingsFile()); }

        ScopedConfigFolder config;
        LocalHttpServer server;
        std::unique_ptr<UpdateChecker> first, second;
    };

    TEST_F (SharedSettingsFile, AnOptOutInOneInstanceStopsTheOthersAutomaticCheck)
    {
        chooseAutomaticChecks (*first);
        ASSERT_FALSE (static_cast<bool> (saved()["checkForUpdates"]));

        second->startAutomaticCheck();  // the second instance's editor opens

        EXPECT_FALSE (second->isThreadRunning());
        EXPECT_FALSE (server.waitForRequests (1, 300));
        EXPECT_FALSE (second->checkForUpdates.load()) << "the file's choice is adopted";
        EXPECT_EQ (second->getResult().resultSequence, 0);

        second->saveSettings();
        EXPECT_FALSE (static_cast<bool> (saved()["checkForUpdates"]));
    }

    TEST_F (SharedSettingsFile, ASaveAfterACheckKeepsTheOtherInstancesOptOut)
    {
        chooseAutomaticChecks (*second);

        // The first instance still holds the switch on; its manual check saves when it ends.
        first->startThread();
        ASSERT_TRUE (first->waitForThreadToExit (20000));
        ASSERT_EQ (server.getTotalRequestCount(), 1);

        const auto file = saved();
        EXPECT_FALSE (static_cast<bool> (file["checkForUpdates"]));
        EXPECT_EQ (file["latest"].toString(), "0.4.0");
        EXPECT_GT (static_cast<juce::int64> (file["lastCheck"]), 0);
        EXPECT_FALSE (first->checkForUpdates.load());
    }

    TEST_F (SharedSettingsFile, EachUsersLatestChoiceIsWrittenAndHeld)
    {
        chooseAutomaticChecks (*first);   // off in the first instance
        chooseAutomaticChecks (*second);  // the second's menu still showed it on: off
        EXPECT_FALSE (static_cast<bool> (saved()["checkForUpdates"]));

        chooseAutomaticChecks (*second);  // and on again there
        EXPECT_TRUE (static_cast<bool> (saved()["checkForUpdates"]));

        first->saveSettings();            // the first instance saves for its own reasons
        EXPECT_TRUE (static_cast<bool> (saved()["checkForUpdates"]));
        EXPECT_TRUE (first->checkForUpdates.load());
    }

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

    //==============================================================================
    // A host and the standalone program (or two hosts) save the same file. Their saves exclude
    // each other through the lock file beside it, so an opt-out saved in one process while the
    // other saves over and over always stays.
    TEST_F (UpdateCheckerSettings, AnOptOutSavedWhileAnotherProcessSavesIsNeverLost)
    {
        for (int trial = 0; trial < 40; ++trial)
        {
            config.writeSettings ("{\"checkForUpdates\": true, \"lastCheck\": 0}");

            // Forked while no thread of this process runs: the child copies no lock that another
            // thread holds.
            ASSERT_TRUE (DeferredTasks::waitUntilIdle (backgroundSavesBound)) << "trial " << trial;

            UpdateChecker saving (testSite());
            saving.loadSettings();

            const auto child = halvex::test::startIsolated ([trial]
            {
                UpdateChecker optingOut (testSite());
                optingOut.loadSettings();
                std::this_thread::sleep_for (std::chrono::microseconds (100 * (trial % 10)));
                optingOut.checkForUpdates = false;
                optingOut.saveSettings();

                // As a program goes on running: a save finished in the background ends too.
                return DeferredTasks::waitUntilIdle (backgroundSavesBound) ? 0 : 1;
            });

            ASSERT_GT (child, 0);
            std::atomic<bool> childRunning { true };

            std::thread saver ([&]
            {
                while (childRunning)
                {
                    saving.saveSettings();
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
                }
            });

            const auto outcome = halvex::test::awaitIsolated (child, backgroundSavesBound);
            childRunning = false;
            saver.join();
            saving.saveSettings();
            ASSERT_TRUE (DeferredTasks::waitUntilIdle (backgroundSavesBound)) << "trial " << trial;

            ASSERT_TRUE (outcome.exitedWith (0)) << "trial " << trial << ": " << outcome;
            ASSERT_FALSE (static_cast<bool> (juce::JSON::parse (config.getSettingsFile())["checkForUpdates"])) << "trial " << trial;
            EXPECT_FALSE (saving.checkForUpdates.load()) << "trial " << trial;
        }
    }

    bool pipeClosedAtOtherEnd (int readEnd)
    {
        pollfd entry { readEnd, POLLIN, 0 };
        return ::poll (&entry, 1, 0) > 0;
    }

    // Another process saves again and again, and the disk is slow for it: each of its saves holds
    // the lock while its rename takes long. An opt-out saved while one of those is under way is
    // written in turn: by the save itself when the other's save ends within its wait, otherwise
    // in the background, which goes first once the lock is free although the other process
    // wants it again at once.
    TEST_F (UpdateCheckerSettings, AnOptOutSavedWhileAnotherProcessSavesSlowlyIsNeverLost)
    {
        // A busy disk, and one slower than a save's wait.
        const int renameDelaysMs[] = { 30, 400 };

        for (int trial = 0; trial < 16; ++trial)
        {
            const auto delayMs = renameDelaysMs[trial % 2];
            config.writeSettings ("{\"checkForUpdates\": true, \"lastCheck\": 0}");
            ASSERT_TRUE (DeferredTasks::waitUntilIdle (backgroundSavesBound));

            int slowRenameBegun[2], stop[2];
            ASSERT_EQ (::pipe (slowRenameBegun), 0);
            ASSERT_EQ (::pipe (stop), 0);

            const auto other = halvex::test::startIsolated ([&]
            {
                ::close (slowRenameBegun[0]);
                ::close (stop[1]);

                UpdateChecker saving (testSite());
                saving.loadSettings();
                slowRenames.announceTo = slowRenameBegun[1];
                slowRenames.delayMs = delayMs;

                do
                    saving.saveSettings();
                while (! pipeClosedAtOtherEnd (stop[0]));

                return DeferredTasks::waitUntilIdle (backgroundSavesBound) ? 0 : 1;
            });

            ASSERT_GT (other, 0);
            ::close (slowRenameBegun[1]);
            ::close (stop[0]);

            // The other process is in the middle of a slow save.
            char announced = 0;
            ASSERT_EQ (::read (slowRenameBegun[0], &announced, 1), 1);
            ::close (slowRenameBegun[0]);

            UpdateChecker optingOut (testSite());
            optingOut.loadSettings();
            optingOut.checkForUpdates = false;
            optingOut.saveSettings();
            ASSERT_TRUE (DeferredTasks::waitUntilIdle (backgroundSavesBound));

            ::close (stop[1]);
            const auto outcome = halvex::test::awaitIsolated (other, backgroundSavesBound);
            ASSERT_TRUE (outcome.exitedWith (0)) << "trial " << trial << ": " << outcome;
            ASSERT_FALSE (static_cast<bool> (juce::JSON::parse (config.getSettingsFile())["checkForUpdates"]))
                << "trial " << trial << ", renames taking " << delayMs << " ms";
        }
    }

    // The lock held elsewhere: after its short wait a save leaves the file as it was and is
    // finished in the background once the lock is free, also when the checker has gone by then
    // (the plug-in removed right after the switch was flipped); a load reads the file all the same.
    struct HeldLockCase
    {
        const char* name;
        bool inAnotherProcess;  // otherwise through another open file description in this process
        bool checkerGoneFirst;  // destroyed before the lock is free
    };

    void PrintTo (const HeldLockCase& c, std::ostream* os) { *os << c.name; }

    class HeldSettingsLock : public ::testing::Test
    {
    protected:
        // Takes the lock as any other holder would: flock on the lock file, opened on its own.
        void holdLock (bool inAnotherProcess)
        {
            const auto lockPath = config.getSettingsFile().getFullPathName().toStdString() + ".lock";

            if (! inAnotherProcess)
            {
                holderDescriptor = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                ASSERT_GE (holderDescriptor, 0);
                ASSERT_EQ (::flock (holderDescriptor, LOCK_EX | LOCK_NB), 0);
                return;
            }

            int ready[2], release[2];
            ASSERT_EQ (::pipe (ready), 0);
            ASSERT_EQ (::pipe (release), 0);

            // Only system calls in the child: they are safe after a fork.
            holder = halvex::test::startIsolated ([&]
            {
                ::close (release[1]);
                const auto fd = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                const char locked = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
                char ignored;

                if (::write (ready[1], &locked, 1) != 1 || locked != 'y')
                    return 1;

                // Holds the lock until the parent closes its end of the pipe.
                return ::read (release[0], &ignored, 1) == 0 ? 0 : 2;
            });

            ::close (ready[1]);
            ::close (release[0]);
            releaseDescriptor = release[1];

            char locked = 'n';
            ASSERT_EQ (::read (ready[0], &locked, 1), 1);
            ::close (ready[0]);
            ASSERT_EQ (locked, 'y');
        }

        void releaseLock()
        {
            if (holderDescriptor >= 0)
                ::close (std::exchange (holderDescriptor, -1));

            if (releaseDescriptor >= 0)
            {
                ::close (std::exchange (releaseDescriptor, -1));
                EXPECT_TRUE (halvex::test::awaitIsolated (holder, std::chrono::seconds (10)).exitedWith (0));
            }
        }

        void TearDown() override { releaseLock(); }

        ScopedConfigFolder config;
        int holderDescriptor = -1, releaseDescriptor = -1;
        pid_t holder = -1;
    };

    class HeldSettingsLockTest : public HeldSettingsLock,
                                 public ::testing::WithParamInterface<HeldLockCase>
    {
    };

    TEST_P (HeldSettingsLockTest, ASaveIsFinishedOnceTheLockIsFreeAndALoadStillReads)
    {
        config.writeSettings ("{\"checkForUpdates\": true, \"lastCheck\": 42, \"latest\": \"0.4.0\", \"url\": \"\"}");
        const auto file = config.getSettingsFile();
        const auto before = file.loadFileAsString();

        ASSERT_NO_FATAL_FAILURE (holdLock (GetParam().inAnotherProcess));

        auto checker = std::make_unique<UpdateChecker> (testSite());
        finishWithinOrDie ([&] { checker->loadSettings(); }, 5000, "loading settings while the lock is held");
        EXPECT_EQ (checker->getLastCheckMs(), 42);
        EXPECT_EQ (checker->getCachedLatest(), "0.4.0");

        checker->checkForUpdates = false;
        finishWithinOrDie ([&] { checker->saveSettings(); }, 5000, "saving settings while the lock is held");
        EXPECT_EQ (file.loadFileAsString(), before);
        EXPECT_FALSE (checker->checkForUpdates.load());

        if (GetParam().checkerGoneFirst)
            destroyWithinOrDie (std::move (checker), 5000, "a checker whose save waits for the lock");

        releaseLock();
        ASSERT_TRUE (DeferredTasks::waitUntilIdle (backgroundSavesBound));

        const auto saved = juce::JSON::parse (file);
        EXPECT_FALSE (static_cast<bool> (saved["checkForUpdates"]));
        EXPECT_EQ (static_cast<juce::int64> (saved["lastCheck"]), 42);
        EXPECT_EQ (saved["latest"].toString(), "0.4.0");
    }

    INSTANTIATE_TEST_SUITE_P (UpdateCheckerSettings, HeldSettingsLockTest, ::testing::Values (
        HeldLockCase { "inThisProcess", false, false },
        HeldLockCase { "inAnotherProcess", true, false },
        HeldLockCase { "checkerGoneBeforeTheLockIsFree", true, true }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    // However many saves of this process wait for the lock already, a save (the menu's, on the
    // message thread) waits no longer than one alone: it never queues behind their waits.
    TEST_F (HeldSettingsLock, ASaveWaitsNoLongerWhileOtherSavesOfThisProcessWait)
    {
        config.writeSettings ("{\"checkForUpdates\": true, \"lastCheck\": 42}");
        ASSERT_NO_FATAL_FAILURE (holdLock (true));

        const auto timedSaveMs = [] (UpdateChecker& checker)
        {
            const auto start = std::chrono::steady_clock::now();
            checker.saveSettings();
            return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        };

        UpdateChecker alone (testSite());
        const auto control = timedSaveMs (alone);

        constexpr int waitingSaves = 8;
        std::vector<std::unique_ptr<UpdateChecker>> others;
        std::vector<std::thread> savers;
        std::atomic<int> started { 0 };

        for (int i = 0; i < waitingSaves; ++i)
            others.push_back (std::make_unique<UpdateChecker> (testSite()));

        for (auto& other : others)
            savers.emplace_back ([&other, &started] { ++started; other->saveSettings(); });

        while (started < waitingSaves)
            std::this_thread::yield();

        std::this_thread::sleep_for (std::chrono::milliseconds (5));

        UpdateChecker optingOut (testSite());
        optingOut.checkForUpdates = false;
        const auto queued = timedSaveMs (optingOut);

        for (auto& saver : savers)
            saver.join();

        EXPECT_LT (queued, control * 3) << "in ms, against a save alone";

        releaseLock();
        ASSERT_TRUE (DeferredTasks::waitUntilIdle (backgroundSavesBound));
        EXPECT_FALSE (static_cast<bool> (juce::JSON::parse (config.getSettingsFile())["checkForUpdates"]));
    }

    // A successful check saves on the check thread, which may wait for the lock for seconds. A
    // stop request ends that wait at once, and the check's answer is saved in the background
    // once the lock is free.
    TEST_F (HeldSettingsLock, AStopRequestEndsTheCheckThreadsWaitForTheLock)
    {
        LocalHttpServer server;
        ASSERT_TRUE (server.isListening());
        server.setResponse (UpdateChecker::versionDocumentPaths[0], { 200, "{\"latest\": \"0.4.0\", \"url\": \"\"}" });
        config.writeSettings ("{\"checkForUpdates\": true, \"lastCheck\": 0}");
        ASSERT_NO_FATAL_FAILURE (holdLock (true));

        const auto msSince = [] (std::chrono::steady_clock::time_point start)
        {
            return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        };

        // The control: how long the menu's save waits for the lock.
        UpdateChecker alone (testSite());
        const auto saveStart = std::chrono::steady_clock::now();
        alone.saveSettings();
        const auto control = msSince (saveStart);

        UpdateChecker checker (UpdateSiteAddresses::forSite (server.getBaseUrl(), {}));
        checker.loadSettings();
        checker.startThread();

        // The check has its answer and saves it next.
        finishWithinOrDie ([&] { while (checker.getLastCheckMs() == 0) std::this_thread::sleep_for (std::chrono::milliseconds (1)); },
                           60000, "a check against the local server");

        const auto stopStart = std::chrono::steady_clock::now();
        checker.signalThreadShouldExit();
        ASSERT_TRUE (checker.waitForThreadToExit (60000));
        EXPECT_LT (msSince (stopStart), control * 4) << "in ms, against the menu's save's whole wait";

        releaseLock();
        ASSERT_TRUE (DeferredTasks::waitUntilIdle (backgroundSavesBound));
        EXPECT_EQ (juce::JSON::parse (config.getSettingsFile())["latest"].toString(), "0.4.0");
    }

    // Whatever stands at the lock file's path other than a regular file, or a link to anything,
    // is neither followed nor waited on: that save is skipped and nothing is created through it.
    struct LockPathCase
    {
        const char* name;
        std::function<bool (const juce::File& lockFile)> make;
    };

    void PrintTo (const LockPathCase& c, std::ostream* os) { *os << c.name; }

    class SettingsLockPathTest : public ::testing::TestWithParam<LockPathCase>
    {
    protected:
        ScopedConfigFolder config;
    };

    TEST_P (SettingsLockPathTest, AnythingButARegularFileSkipsTheSave)
    {
        config.writeSettings ("{\"checkForUpdates\": true, \"lastCheck\": 42}");
        const auto file = config.getSettingsFile();
        const auto before = file.loadFileAsString();
        const auto lockFile = file.getSiblingFile ("settings.json.lock");
        ASSERT_TRUE (GetParam().make (lockFile));

        UpdateChecker checker (testSite());
        checker.checkForUpdates = false;
        finishWithinOrDie ([&] { checker.saveSettings(); }, 5000, std::string ("saving beside a lock path that is a ") + GetParam().name);

        EXPECT_EQ (file.loadFileAsString(), before);
        EXPECT_FALSE (file.getSiblingFile ("elsewhere").exists()) << "created through the link";
    }

    INSTANTIATE_TEST_SUITE_P (UpdateCheckerSettings, SettingsLockPathTest, ::testing::Values (
        LockPathCase { "folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
        LockPathCase { "namedPipe", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
        LockPathCase { "danglingLink", [] (const juce::File& f) { return symlink (f, f.getSiblingFile ("elsewhere").getFullPathName()); } }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });
}
