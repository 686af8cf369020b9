// The desktop seam: which addresses may reach the browser, that a replaced launcher sees
// exactly what would have been opened, and that the real one hands the text to the opener
// without a shell.
#include <gtest/gtest.h>

#include "ShellLauncher.h"

#include <chrono>
#include <cstdlib>
#include <future>

#include <unistd.h>

namespace
{
struct LauncherAddressCase
{
    const char* address;
    bool opens;
};

class ShellLauncherAddress : public ::testing::TestWithParam<LauncherAddressCase> {};

TEST_P (ShellLauncherAddress, OnlyHttpAndHttpsReachTheBrowser)
{
    juce::StringArray opened;
    // ScopedShellLauncher takes two functions: the first receives folders (see the reveal test
    // below) and the second receives web addresses. Here only the second records, so a refused
    // address must leave opened empty.
    halvex::platform::ScopedShellLauncher recorder ({ {}, [&] (const juce::String& address) { opened.add (address); } });

    const auto& c = GetParam();
    // The result and the recorder must agree: true goes with exactly one recorded address, and
    // false with none.
    EXPECT_EQ (halvex::platform::openWebAddress (c.address), c.opens);
    EXPECT_EQ (opened.size(), c.opens ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (Table, ShellLauncherAddress, ::testing::Values (
    LauncherAddressCase { "https://www.quillax.example", true },
    LauncherAddressCase { "http://127.0.0.1:8080/halvex", true },
    LauncherAddressCase { "HTTPS://QUILLAX.EXAMPLE/x", true },
    LauncherAddressCase { "file:///etc/passwd", false },
    LauncherAddressCase { "javascript:alert(1)", false },
    LauncherAddressCase { "/usr/bin/xterm", false },
    LauncherAddressCase { "ftp://quillax.example/x", false },
    LauncherAddressCase { "https://", false },
    LauncherAddressCase { "", false }));

// Launchers nest. The most recently built one still in scope receives calls, and destroying it
// makes the one it replaced active again.
TEST (ShellLauncher, RevealGoesToTheReplacementAndTheOldLauncherComesBack)
{
    juce::Array<juce::File> outer, inner;
    halvex::platform::ScopedShellLauncher first ({ [&] (const juce::File& f) { outer.add (f); }, {} });

    {
        halvex::platform::ScopedShellLauncher second ({ [&] (const juce::File& f) { inner.add (f); }, {} });
        // Only the inner recorder may see this path.
        halvex::platform::revealFolder (juce::File ("/tmp/a"));
    }

    // second has been destroyed at this point, so this call goes to first.
    halvex::platform::revealFolder (juce::File ("/tmp/b"));

    // ASSERT stops the test before [0] is read from an array of the wrong size.
    ASSERT_EQ (inner.size(), 1);
    ASSERT_EQ (outer.size(), 1);
    EXPECT_EQ (inner[0], juce::File ("/tmp/a"));
    EXPECT_EQ (outer[0], juce::File ("/tmp/b"));
}
}

//==============================================================================
// The real launcher, with a stand-in for xdg-open first on PATH that records how it was called.
// Every text below would run "touch owned" if a shell read it; the working folder is where that
// marker would appear.
namespace
{
    // Processes whose parent is this one, in any state (a finished, unreaped one included).
    int countChildProcesses()
    {
        // The parent-id field of each /proc/<pid>/stat is compared as text with this process id.
        const auto self = juce::String (static_cast<int> (getpid()));
        int count = 0;

        // Every directory in /proc is visited. Entries without a readable stat give empty text,
        // which yields fewer than two fields and is skipped.
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();

            // "pid (name) state ppid ...": the name may hold spaces and brackets of its own.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            // After the last ")" the tokens are state, then parent id. For example, "42 (a) b) Z 7
            // ..." gives "Z" and "7", so index 1 holds the parent.
            if (fields.size() > 1 && fields[1] == self)
                ++count;
        }

        return count;
    }

    // Each test gets a private temporary root with three folders: bin, holding an xdg-open script;
    // record, where that script writes what it received; and work, made the current folder. PATH
    // and the working folder are put back in TearDown.
    class RealShellLauncher : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Named after this process: test processes running side by side never share one.
            root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getNonexistentChildFile ("halvex-opener-" + juce::String (static_cast<int> (getpid())), {}, false);
            bin = root.getChildFile ("bin");
            record = root.getChildFile ("record");
            work = root.getChildFile ("work");
            ASSERT_TRUE (bin.createDirectory());
            ASSERT_TRUE (record.createDirectory());
            ASSERT_TRUE (work.createDirectory());

            // The script waits while record/hold exists, until record/release appears or record is
            // deleted. It then writes each argument, byte for byte and with no newline, to
            // argumentN. It writes the count last through a rename, so once count exists every
            // argument file is complete.
            const auto stub = bin.getChildFile ("xdg-open");
            ASSERT_TRUE (stub.replaceWithText ("#!/bin/sh\n"
                                               "record='" + record.getFullPathName() + "'\n"
                                               "if [ -e \"$record/hold\" ]; then\n"
                                               "    while [ -d \"$record\" ] && [ ! -e \"$record/release\" ]; do sleep 0.02; done\n"
                                               "fi\n"
                                               "i=0\n"
                                               "for argument in \"$@\"; do\n"
                                               "    i=$((i + 1))\n"
                                               "    printf '%s' \"$argument\" > \"$record/argument$i\"\n"
                                               "done\n"
                                               "echo \"$#\" > \"$record/count.part\" && mv \"$record/count.part\" \"$record/count\"\n",
                                               false, false, "\n"));
            // Without execute permission the launcher could not run the script from PATH.
            ASSERT_TRUE (stub.setExecutePermission (true));

            // getenv may return null; the fallback keeps sleep and mv reachable for the script and
            // gives TearDown something to restore.
            const char* path = std::getenv ("PATH");
            oldPath = path != nullptr ? juce::String (path) : juce::String ("/usr/bin:/bin");
            // bin comes first, so its xdg-open shadows any installed one.
            setPath (bin.getFullPathName() + ":" + oldPath);

            oldWorkingFolder = juce::File::getCurrentWorkingDirectory();
            // Any "touch owned" a shell ran would create its marker in this folder, which is where
            // expectOpenedWithExactly looks.
            work.setAsCurrentWorkingDirectory();
        }

        void TearDown() override
        {
            // release is created before root is deleted, so a script still waiting on hold ends at
            // once. Its loop also stops when record disappears.
            record.getChildFile ("release").create();
            oldWorkingFolder.setAsCurrentWorkingDirectory();
            setPath (oldPath);
            root.deleteRecursively();
        }

        // setenv changes PATH for the whole process, including any child started later, which is
        // why TearDown must restore it.
        static void setPath (const juce::String& path) { setenv ("PATH", path.toRawUTF8(), 1); }

        // True once the stand-in has written down its arguments.
        bool waitForRecord (int timeoutMs = 10000) const
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            // Only count is polled, since the script creates it last and by rename.
            while (! record.getChildFile ("count").existsAsFile())
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                    return false;

                // With the default 10000 ms this is at most about 2000 checks of 5 ms each.
                juce::Thread::sleep (5);
            }

            return true;
        }

        void expectOpenedWithExactly (const juce::String& text) const
        {
            ASSERT_TRUE (waitForRecord()) << "the opener never ran";
            // count must be exactly 1: text split into several arguments, for example at a space
            // or newline, fails here. trim removes echo's newline.
            EXPECT_EQ (record.getChildFile ("count").loadFileAsString().trim(), "1");

            juce::MemoryBlock received;
            ASSERT_TRUE (record.getChildFile ("argument1").loadFileAsData (received));
            // The bytes must equal the UTF-8 of text exactly, so any quoting, escaping, trimming
            // or re-encoding on the way fails the test.
            EXPECT_EQ (received, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));

            // A shell would have run the command before or right after the opener.
            juce::Thread::sleep (100);
            EXPECT_FALSE (work.getChildFile ("owned").exists());
        }

        juce::File root, bin, record, work;
        juce::String oldPath;
        juce::File oldWorkingFolder;
        // A member, so it is built before SetUp and destroyed after TearDown. Every test in this
        // fixture therefore uses the system launcher, whatever was installed before.
        halvex::platform::ScopedShellLauncher real { halvex::platform::makeSystemShellLauncher() };
    };

    // name becomes the test-name suffix and the printed form of a row, and text holds the bytes
    // handed over.
    struct HostileText
    {
        const char* name;
        const char* text;
    };

    // gtest finds this PrintTo by argument-dependent lookup and shows the row's name instead of
    // raw bytes that hold newlines or control characters.
    void PrintTo (const HostileText& c, std::ostream* os) { *os << c.name; }

    // Mixing the fixture with the parameter interface gives every row its own SetUp and TearDown.
    class HostileAddress : public RealShellLauncher,
                           public ::testing::WithParamInterface<HostileText> {};

    TEST_P (HostileAddress, ReachesTheOpenerAsOneArgumentAndRunsNothing)
    {
        const auto address = juce::String::fromUTF8 (GetParam().text);
        ASSERT_TRUE (halvex::platform::openWebAddress (address));
        expectOpenedWithExactly (address);
    }

    // The lambda names each instantiation after its row. The last row checks that percent escapes,
    // '+', '&', '?' and '#' are passed on unchanged.
    INSTANTIATE_TEST_SUITE_P (RealShellLauncher, HostileAddress, ::testing::Values (
        HostileText { "commandSubstitution", "https://www.quillax.example/dl/$(touch owned)" },
        HostileText { "quoteBreakout", "https://www.quillax.example/dl\" $(touch owned) \"" },
        HostileText { "backtick", "https://www.quillax.example/dl/`touch owned`" },
        HostileText { "singleQuotes", "https://www.quillax.example/dl'; touch owned; '" },
        HostileText { "escapedQuotes", "https://www.quillax.example/dl\\\"; touch owned; \\\"" },
        HostileText { "newline", "https://www.quillax.example/dl\ntouch owned" },
        HostileText { "orChain", "https://www.quillax.example/dl || touch owned" },
        HostileText { "variables", "https://www.quillax.example/${IFS}$HOME/*" },
        HostileText { "queryAndFragmentUntouched", "https://www.quillax.example/dl?file=Halvex%200.4.zip&x=a+b#part" }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    class HostileFolderName : public RealShellLauncher,
                              public ::testing::WithParamInterface<HostileText> {};

    TEST_P (HostileFolderName, ReachesTheOpenerAsOneArgumentAndRunsNothing)
    {
        const auto folder = root.getChildFile ("folders").getChildFile (juce::String::fromUTF8 (GetParam().text));
        // The folder is created under root/folders with the row's text as its last name, so the
        // full path carries that text.
        ASSERT_TRUE (folder.createDirectory());

        halvex::platform::revealFolder (folder);
        // revealFolder must hand over the whole path as a single argument.
        expectOpenedWithExactly (folder.getFullPathName());
    }

    INSTANTIATE_TEST_SUITE_P (RealShellLauncher, HostileFolderName, ::testing::Values (
        HostileText { "commandSubstitution", "$(touch owned)" },
        HostileText { "backtick", "`touch owned`" },
        HostileText { "doubleQuotes", "a\" ; touch owned ; \"b" },
        HostileText { "singleQuote", "it's; touch owned" },
        HostileText { "backslash", "back\\\" ; touch owned ; \\\"" },
        HostileText { "newline", "new\nline; touch owned" },
        HostileText { "variablesAndPatterns", "$HOME ~ * ?" },
        HostileText { "spacesAround", "  spaced  out  " },
        HostileText { "nonAscii", "Pr\xc3\xa9r\xc3\xa9glages \xe2\x99\xab" }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    TEST_F (RealShellLauncher, ReturnsWhileTheOpenerRunsAndLeavesNoChildBehind)
    {
        // hold makes the script wait after it starts, so the launch is checked while the opener is
        // still running.
        record.getChildFile ("hold").create();

        // Run on another thread, so a launch that blocks on the opener cannot hang the test;
        // wait_for gives it 10 s.
        auto launch = std::async (std::launch::async, [] { return halvex::platform::openWebAddress ("https://www.quillax.example/"); });
        const auto returned = launch.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
        EXPECT_TRUE (returned) << "the launch waited for the opener";

        // The opener is still waiting, yet it is no child of ours: nothing here has to reap it.
        EXPECT_FALSE (record.getChildFile ("count").exists());
        // Zero even while the opener waits: the launcher does not leave it as a direct child of
        // this process.
        EXPECT_EQ (countChildProcesses(), 0);

        // release lets the script finish, and waitForRecord confirms it ran.
        ASSERT_TRUE (record.getChildFile ("release").create());
        ASSERT_TRUE (waitForRecord());
        EXPECT_TRUE (launch.get());
        // After a pause, still zero, so no finished child is left unreaped either.
        juce::Thread::sleep (100);
        EXPECT_EQ (countChildProcesses(), 0);
    }

    TEST_F (RealShellLauncher, WithoutAnOpenerNothingStarts)
    {
        const auto empty = root.getChildFile ("empty");
        ASSERT_TRUE (empty.createDirectory());
        // PATH now names only an empty folder, so no xdg-open can be found.
        setPath (empty.getFullPathName());

        // The result is still true: it reports that the address was accepted, not that an opener
        // was found.
        EXPECT_TRUE (halvex::platform::openWebAddress ("https://www.quillax.example/"));
        halvex::platform::revealFolder (work);

        // A short 300 ms wait is enough, since nothing was ever started.
        EXPECT_FALSE (waitForRecord (300));
        EXPECT_EQ (countChildProcesses(), 0);
    }
}
