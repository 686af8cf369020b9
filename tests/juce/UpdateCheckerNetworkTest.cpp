#include "DestructionWatchdog.h"
#include "HostileJsonNumbers.h"
#include "LocalHttpServer.h"
#include "ProductVersions.h"
#include "ScopedConfigFolder.h"
#include "UpdateChecker.h"

#include <gtest/gtest.h>


namespace
{
    constexpr const char* firstPath = "/plugins/halvex/version.json";
    constexpr const char* secondPath = "/halvex/version.json";
    constexpr juce::int64 hourMs = 3600 * 1000;
    namespace versions = halvex::test::versions;

    juce::String versionDocument (const juce::String& latestJson, const juce::String& url)
    {
        return "{\"name\": \"Halvex\", \"latest\": " + latestJson + ", \"url\": " + juce::JSON::toString (url) + "}";
    }

    class UpdateCheckerNetwork : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (server.isListening());
            checker = std::make_unique<UpdateChecker> (UpdateSiteAddresses::forSite (server.getBaseUrl(), "http://localhost.invalid"));
        }

        juce::String site (const juce::String& path) const { return server.getBaseUrl() + path; }
        juce::String productPage() const { return server.getBaseUrl() + "/plugins/halvex"; }

        void serve (const juce::String& path, const juce::String& body, int status = 200)
        {
            server.setResponse (path, { status, body });
        }

        void runCheckToTheEnd()
        {
            checker->startThread();
            ASSERT_TRUE (checker->waitForThreadToExit (20000));
        }

        void writeCache (juce::int64 lastCheck, bool automatic = true)
        {
            config.writeSettings ("{\"checkForUpdates\": " + juce::String (automatic ? "true" : "false")
                                  + ", \"lastCheck\": " + juce::String (lastCheck)
                                  + ", \"latest\": \"" + versions::nextMinor() + "\", \"url\": " + juce::JSON::toString (site ("/downloads")) + "}");
            checker->loadSettings();
        }

        ScopedConfigFolder config;
        LocalHttpServer server;
        std::unique_ptr<UpdateChecker> checker;
    };

    TEST_F (UpdateCheckerNetwork, FirstRunChecksAndWritesAllFourKeys)
    {
        const auto newer = versions::nextMinor();
        const auto download = site ("/downloads/Halvex-" + newer + ".zip");
        serve (firstPath, versionDocument (juce::JSON::toString (newer), download));

        const auto before = juce::Time::currentTimeMillis();
        checker->loadSettings();
        checker->startAutomaticCheck();
        ASSERT_TRUE (checker->waitForThreadToExit (20000));
        const auto after = juce::Time::currentTimeMillis();

        EXPECT_EQ (server.getRequestCount (firstPath), 1);
        EXPECT_EQ (server.getRequestCount (secondPath), 0);

        const auto r = checker->getResult();
        EXPECT_TRUE (r.updateAvailable);
        EXPECT_FALSE (r.lastCheckFailed);
        EXPECT_EQ (r.resultSequence, 1);
        EXPECT_EQ (r.latestVersion, newer);
        EXPECT_EQ (r.downloadUrl, download);

        const auto saved = juce::JSON::parse (config.getSettingsFile().loadFileAsString());
        auto* object = saved.getDynamicObject();
        ASSERT_NE (object, nullptr);
        EXPECT_EQ (object->getProperties().size(), 4);
        EXPECT_TRUE (static_cast<bool> (saved["checkForUpdates"]));
        EXPECT_GE (static_cast<juce::int64> (saved["lastCheck"]), before);
        EXPECT_LE (static_cast<juce::int64> (saved["lastCheck"]), after);
        EXPECT_EQ (saved["latest"].toString(), newer);
        EXPECT_EQ (saved["url"].toString(), download);
    }

    //==============================================================================
    struct ScheduleCase
    {
        const char* name;
        juce::int64 ageMs;   // now minus the cached last check
        bool automatic;
        bool startsCheck;
        bool republishes;
    };

    void PrintTo (const ScheduleCase& c, std::ostream* os) { *os << c.name; }

    class UpdateCheckSchedule : public UpdateCheckerNetwork,
                                public ::testing::WithParamInterface<ScheduleCase> {};

    TEST_P (UpdateCheckSchedule, StartsACheckOrRepublishesTheCache)
    {
        const auto& c = GetParam();
        // A fresh answer other than the cached one.
        serve (firstPath, versionDocument (juce::JSON::toString (versions::nextMajor()), site ("/fresh")));
        writeCache (juce::Time::currentTimeMillis() - c.ageMs, c.automatic);

        checker->startAutomaticCheck();
        const auto started = checker->isThreadRunning() || server.waitForRequests (1, 0);
        ASSERT_TRUE (checker->waitForThreadToExit (20000));

        EXPECT_EQ (started, c.startsCheck);
        EXPECT_EQ (server.getTotalRequestCount(), c.startsCheck ? 1 : 0);

        const auto r = checker->getResult();
        if (c.startsCheck)
        {
            EXPECT_EQ (r.resultSequence, 1);
            EXPECT_EQ (r.latestVersion, versions::nextMajor());
        }
        else if (c.republishes)
        {
            EXPECT_EQ (r.resultSequence, 0);
            EXPECT_FALSE (r.lastCheckFailed);
            EXPECT_TRUE (r.updateAvailable);
            EXPECT_EQ (r.latestVersion, versions::nextMinor());
            EXPECT_EQ (r.downloadUrl, site ("/downloads"));
        }
        else
        {
            EXPECT_EQ (r.resultSequence, 0);
            EXPECT_TRUE (r.latestVersion.isEmpty());
            EXPECT_FALSE (r.updateAvailable);
        }
    }

    INSTANTIATE_TEST_SUITE_P (UpdateCheckerNetwork, UpdateCheckSchedule, ::testing::Values (
        ScheduleCase { "after23Hours", 23 * hourMs, true, false, true },
        ScheduleCase { "justUnderADay", 24 * hourMs - 60 * 1000, true, false, true },
        ScheduleCase { "after24Hours", 24 * hourMs, true, true, false },
        ScheduleCase { "lastCheckInTheFuture", -hourMs, true, true, false },
        ScheduleCase { "automaticChecksOff", 25 * hourMs, false, false, false },
        ScheduleCase { "automaticChecksOffRecent", hourMs, false, false, false }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    TEST_F (UpdateCheckerNetwork, CachedAddressOffTheSiteIsNotRepublished)
    {
        // Off the site, and on it but with text that could break out of quotes.
        for (const auto& url : { juce::String ("https://elsewhere.example/x"), site ("/dl\" $(touch owned) \"") })
        {
            config.writeSettings ("{\"lastCheck\": " + juce::String (juce::Time::currentTimeMillis() - hourMs)
                                  + ", \"latest\": \"0.4.0\", \"url\": " + juce::JSON::toString (url) + "}");
            checker->loadSettings();
            checker->startAutomaticCheck();

            EXPECT_EQ (checker->getResult().downloadUrl, productPage()) << url;
        }
    }

    //==============================================================================
    struct DocumentCase
    {
        const char* name;
        LocalHttpServer::Response first;
        juce::String expectedLatest;  // empty: the first answer is refused and the second one used
    };

    void PrintTo (const DocumentCase& c, std::ostream* os) { *os << c.name; }

    class VersionDocumentTest : public UpdateCheckerNetwork,
                                public ::testing::WithParamInterface<DocumentCase> {};

    TEST_P (VersionDocumentTest, UsesTheFirstUsableAnswer)
    {
        const auto& c = GetParam();
        auto first = c.first;
        first.body = first.body.replace ("$SITE", server.getBaseUrl());
        server.setResponse (firstPath, first);
        serve (secondPath, versionDocument ("\"0.3.5\"", site ("/second")));

        runCheckToTheEnd();

        const auto r = checker->getResult();
        EXPECT_FALSE (r.lastCheckFailed);
        EXPECT_EQ (r.resultSequence, 1);
        EXPECT_EQ (server.getRequestCount (firstPath), 1);

        const auto expectedLatest = c.expectedLatest.isNotEmpty() ? c.expectedLatest : juce::String ("0.3.5");
        EXPECT_EQ (server.getRequestCount (secondPath), c.expectedLatest.isNotEmpty() ? 0 : 1);
        EXPECT_EQ (r.latestVersion, expectedLatest);
        EXPECT_EQ (checker->getCachedLatest(), expectedLatest);

        const auto saved = juce::JSON::parse (config.getSettingsFile().loadFileAsString());
        EXPECT_EQ (saved["latest"].toString(), expectedLatest);
        if (c.expectedLatest.isEmpty())
        {
            EXPECT_EQ (saved["url"].toString(), site ("/second"));
        }
    }

    juce::String oversizeDocument()
    {
        // Valid JSON, but longer than the 16 KB that are read: cut, it no longer parses.
        return "{\"latest\": \"0.9.0\", \"url\": \"$SITE/x\", \"notes\": \"" + juce::String::repeatedString ("a", 40000) + "\"}";
    }

    INSTANTIATE_TEST_SUITE_P (UpdateCheckerNetwork, VersionDocumentTest, ::testing::Values (
        DocumentCase { "good", { 200, versionDocument ("\"0.4.0\"", "$SITE/dl") }, "0.4.0" },
        DocumentCase { "paddedWithWhiteSpace", { 200, versionDocument ("\"  0.4.1\\n\"", "$SITE/dl") }, "0.4.1" },
        DocumentCase { "numberLatest", { 200, versionDocument ("0.4", "$SITE/dl") }, "0.4" },
        DocumentCase { "statusIsNotExamined", { 500, versionDocument ("\"0.4.2\"", "$SITE/dl") }, "0.4.2" },
        DocumentCase { "latestWithoutDigits", { 200, versionDocument ("\"none\"", "$SITE/dl") }, "" },
        DocumentCase { "latestMissing", { 200, "{\"url\": \"$SITE/dl\"}" }, "" },
        DocumentCase { "latestIsAnObject", { 200, versionDocument ("{\"major\": 1}", "$SITE/dl") }, "" },
        DocumentCase { "notFound", { 404, "<html><body>404 0.9.9</body></html>" }, "" },
        DocumentCase { "notJson", { 200, "latest = 0.9.0" }, "" },
        DocumentCase { "jsonArray", { 200, "[\"0.9.0\"]" }, "" },
        DocumentCase { "emptyBody", { 200, "" }, "" },
        DocumentCase { "oversize", { 200, oversizeDocument() }, "" },
        DocumentCase { "deeplyNested", { 200, "{\"latest\": \"0.9\", \"x\": " + juce::String::repeatedString ("[", 16000) }, "" }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    // A number the framework's parser would add up past the int64 range refuses the whole
    // document, good "latest" and all.
    std::vector<DocumentCase> documentsEndingInHostileNumbers()
    {
        std::vector<DocumentCase> cases;

        for (const auto& number : hostileJsonNumbers())
            cases.push_back ({ number.name, { 200, "{\"latest\": \"0.9.0\", \"url\": \"$SITE/x\", \"size\": " + number.text() }, "" });

        return cases;
    }

    INSTANTIATE_TEST_SUITE_P (HostileNumbers, VersionDocumentTest, ::testing::ValuesIn (documentsEndingInHostileNumbers()),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    // A version document of exactly the given length in bytes.
    juce::String documentOfLength (int bytes)
    {
        const juce::String head ("{\"latest\": \"0.4.3\", \"notes\": \""), tail ("\"}");
        return head + juce::String::repeatedString ("a", bytes - head.length() - tail.length()) + tail;
    }

    INSTANTIATE_TEST_SUITE_P (DocumentSize, VersionDocumentTest, ::testing::Values (
        DocumentCase { "largestRead", { 200, documentOfLength (UpdateChecker::maxDocumentBytes) }, "0.4.3" },
        DocumentCase { "oneByteTooLong", { 200, documentOfLength (UpdateChecker::maxDocumentBytes + 1) }, "" }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    //==============================================================================
    struct AnswerAddressCase
    {
        const char* name;
        const char* url;   // "$SITE" stands for the server's address
        bool accepted;
    };

    void PrintTo (const AnswerAddressCase& c, std::ostream* os) { *os << c.name; }

    class AnsweredAddressTest : public UpdateCheckerNetwork,
                                public ::testing::WithParamInterface<AnswerAddressCase> {};

    TEST_P (AnsweredAddressTest, OnlyAddressesOnTheSiteArePublished)
    {
        const auto& c = GetParam();
        const auto url = juce::String (c.url).replace ("$SITE", server.getBaseUrl());
        serve (firstPath, versionDocument ("\"0.4.0\"", url));

        runCheckToTheEnd();

        const auto expected = c.accepted ? url : productPage();
        EXPECT_EQ (checker->getResult().downloadUrl, expected);
        EXPECT_EQ (checker->getCachedUrl(), expected);
    }

    INSTANTIATE_TEST_SUITE_P (UpdateCheckerNetwork, AnsweredAddressTest, ::testing::Values (
        AnswerAddressCase { "sitePath", "$SITE/downloads", true },
        AnswerAddressCase { "siteItself", "$SITE", true },
        AnswerAddressCase { "longerHostSharingThePrefix", "$SITE0/downloads", false },
        AnswerAddressCase { "upperCaseHost", "HTTP://127.0.0.1/downloads", false },
        AnswerAddressCase { "elsewhere", "https://elsewhere.example/$SITE/", false },
        AnswerAddressCase { "empty", "", false },
        AnswerAddressCase { "quoteBreakout", "$SITE/dl\" $(touch owned) \"", false },
        AnswerAddressCase { "percentEscapes", "$SITE/dl/Halvex%200.4%2Ezip", true }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    //==============================================================================
    // Redirects: at most three are followed, each on to an http or https address. A chain that
    // breaks this fails its address like a failed request: the second address answers instead.
    struct RedirectCase
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> redirects;  // path answered, Location sent
        const char* documentPath;                                    // where the chain should end
        bool followed;
    };

    void PrintTo (const RedirectCase& c, std::ostream* os) { *os << c.name; }

    class RedirectTest : public UpdateCheckerNetwork,
                         public ::testing::WithParamInterface<RedirectCase> {};

    TEST_P (RedirectTest, FollowsAtMostThreeHopsOnTheWeb)
    {
        const auto& c = GetParam();
        const auto authority = server.getBaseUrl().fromFirstOccurrenceOf ("http:", false, false);

        for (const auto& [path, location] : c.redirects)
            server.setRedirect (path, juce::String (location).replace ("$SITE", server.getBaseUrl())
                                                             .replace ("$AUTHORITY", authority));

        serve (c.documentPath, versionDocument ("\"0.4.0\"", site ("/first")));
        serve (secondPath, versionDocument ("\"0.3.5\"", site ("/second")));

        runCheckToTheEnd();

        const auto r = checker->getResult();
        EXPECT_FALSE (r.lastCheckFailed);
        EXPECT_EQ (r.resultSequence, 1);
        EXPECT_EQ (r.latestVersion, c.followed ? "0.4.0" : "0.3.5");
        EXPECT_EQ (server.getRequestCount (c.documentPath), c.followed ? 1 : 0);
        EXPECT_EQ (server.getRequestCount (secondPath), c.followed ? 0 : 1);
    }

    INSTANTIATE_TEST_SUITE_P (UpdateCheckerNetwork, RedirectTest, ::testing::Values (
        RedirectCase { "oneHop", { { firstPath, "$SITE/moved.json" } }, "/moved.json", true },
        RedirectCase { "threeHops", { { firstPath, "/hop1" }, { "/hop1", "/hop2" }, { "/hop2", "/moved.json" } }, "/moved.json", true },
        RedirectCase { "fourHops", { { firstPath, "/hop1" }, { "/hop1", "/hop2" }, { "/hop2", "/hop3" }, { "/hop3", "/moved.json" } }, "/moved.json", false },
        RedirectCase { "toItselfForEver", { { firstPath, firstPath } }, "/moved.json", false },
        RedirectCase { "relativePath", { { firstPath, "moved.json" } }, "/plugins/halvex/moved.json", true },
        RedirectCase { "dotSegments", { { firstPath, "../other/./version.json" } }, "/plugins/other/version.json", true },
        RedirectCase { "schemeRelative", { { firstPath, "$AUTHORITY/moved.json" } }, "/moved.json", true },
        RedirectCase { "queryOnly", { { firstPath, "?v=2" } }, "/plugins/halvex/version.json?v=2", true },
        RedirectCase { "toAFile", { { firstPath, "file:///etc/passwd" } }, "/moved.json", false },
        RedirectCase { "toScript", { { firstPath, "javascript:alert(1)" } }, "/moved.json", false }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    // The Location field counts wherever it stands in a 3xx's head, whatever the letter case of
    // its name and the white space around its value; another field or another response's
    // Location leads nowhere.
    struct RedirectHeadCase
    {
        const char* name;
        std::vector<const char*> head;  // the first address's status and header lines as sent
        const char* expectedLatest;     // 0.4.0: followed to /moved.json; 0.4.2: that answer's own
                                        // body; 0.3.5: the hop was refused, the second address answered
    };

    void PrintTo (const RedirectHeadCase& c, std::ostream* os) { *os << c.name; }

    class RedirectHeadTest : public UpdateCheckerNetwork,
                             public ::testing::WithParamInterface<RedirectHeadCase> {};

    TEST_P (RedirectHeadTest, ReadsTheLocationFieldAsHttpDefinesIt)
    {
        const auto& c = GetParam();
        LocalHttpServer::Response first { 200, versionDocument ("\"0.4.2\"", site ("/own")) };

        for (const auto* line : c.head)
            first.rawHead.add (juce::String (line).replace ("$SITE", server.getBaseUrl()));

        server.setResponse (firstPath, first);
        serve ("/moved.json", versionDocument ("\"0.4.0\"", site ("/first")));
        serve (secondPath, versionDocument ("\"0.3.5\"", site ("/second")));

        runCheckToTheEnd();

        const juce::String expected (c.expectedLatest);
        const auto r = checker->getResult();
        EXPECT_FALSE (r.lastCheckFailed);
        EXPECT_EQ (r.latestVersion, expected);
        EXPECT_EQ (server.getRequestCount ("/moved.json"), expected == "0.4.0" ? 1 : 0);
        EXPECT_EQ (server.getRequestCount (secondPath), expected == "0.3.5" ? 1 : 0);
    }

    INSTANTIATE_TEST_SUITE_P (UpdateCheckerNetwork, RedirectHeadTest, ::testing::Values (
        RedirectHeadCase { "locationFirst", { "HTTP/1.1 302 Found", "Location: /moved.json", "Server: t" }, "0.4.0" },
        RedirectHeadCase { "locationLast", { "HTTP/1.1 302 Found", "Server: t", "Content-Type: application/json", "Location: /moved.json" }, "0.4.0" },
        RedirectHeadCase { "locationAlone", { "HTTP/1.1 301 Moved Permanently", "Location: /moved.json" }, "0.4.0" },
        RedirectHeadCase { "absoluteAddressFirst", { "HTTP/1.1 302 Found", "Location: $SITE/moved.json", "Server: t" }, "0.4.0" },
        RedirectHeadCase { "lowerCaseName", { "HTTP/1.1 302 Found", "location: /moved.json", "server: t" }, "0.4.0" },
        RedirectHeadCase { "upperCaseNameLast", { "HTTP/1.1 307 Temporary Redirect", "Server: t", "LOCATION: /moved.json" }, "0.4.0" },
        RedirectHeadCase { "noSpaceAfterColon", { "HTTP/1.1 302 Found", "Location:/moved.json", "Server: t" }, "0.4.0" },
        RedirectHeadCase { "tabsAndSpacesAroundValue", { "HTTP/1.1 308 Permanent Redirect", "Server: t", "Location: \t /moved.json \t ", "Connection: close" }, "0.4.0" },
        RedirectHeadCase { "foldedValue", { "HTTP/1.1 302 Found", "Location:", " \t/moved.json", "Server: t" }, "0.4.0" },
        RedirectHeadCase { "http10", { "HTTP/1.0 303 See Other", "Location: /moved.json" }, "0.4.0" },
        RedirectHeadCase { "fileAddressFirst", { "HTTP/1.1 302 Found", "Location: file:///etc/passwd", "Server: t" }, "0.3.5" },
        RedirectHeadCase { "otherFieldEndingInLocation", { "HTTP/1.1 302 Found", "Content-Location: /moved.json", "Server: t" }, "0.4.2" },
        RedirectHeadCase { "locationOnANonRedirect", { "HTTP/1.1 200 OK", "Location: /moved.json" }, "0.4.2" },
        RedirectHeadCase { "locationInAnInterimResponse", { "HTTP/1.1 103 Early Hints", "Location: /moved.json", "",
                                                            "HTTP/1.1 200 OK", "Server: t" }, "0.4.2" }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    // A port of our own shows whether the checker went there after the redirect.
    struct RedirectTargetCase
    {
        const char* name;
        const char* scheme;
        bool connects;
    };

    void PrintTo (const RedirectTargetCase& c, std::ostream* os) { *os << c.name; }

    class RedirectTargetTest : public UpdateCheckerNetwork,
                               public ::testing::WithParamInterface<RedirectTargetCase> {};

    TEST_P (RedirectTargetTest, OnlyAWebSchemeIsEverContacted)
    {
        const auto& c = GetParam();
        juce::StreamingSocket target;
        ASSERT_TRUE (target.createListener (0, "127.0.0.1"));

        server.setRedirect (firstPath, juce::String (c.scheme) + "://127.0.0.1:" + juce::String (target.getBoundPort()) + "/");
        serve (secondPath, versionDocument ("\"0.3.5\"", site ("/second")));

        checker->startThread();

        if (c.connects)
        {
            // No TLS is spoken here: the connection is closed, which fails that address.
            ASSERT_EQ (target.waitUntilReady (true, 10000), 1) << "the redirect was not followed";
            std::unique_ptr<juce::StreamingSocket> (target.waitForNextConnection())->close();
        }

        ASSERT_TRUE (checker->waitForThreadToExit (20000));
        EXPECT_EQ (target.waitUntilReady (true, 0), 0) << "a connection arrived that nothing took";

        const auto r = checker->getResult();
        EXPECT_FALSE (r.lastCheckFailed);
        EXPECT_EQ (r.latestVersion, "0.3.5");
        EXPECT_EQ (server.getRequestCount (secondPath), 1);
    }

    INSTANTIATE_TEST_SUITE_P (UpdateCheckerNetwork, RedirectTargetTest, ::testing::Values (
        RedirectTargetCase { "ftp", "ftp", false },
        RedirectTargetCase { "ftpInCapitals", "FTP", false },
        RedirectTargetCase { "gopher", "gopher", false },
        RedirectTargetCase { "upToHttps", "https", true }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    TEST_F (UpdateCheckerNetwork, RefusedRedirectsAtBothAddressesFailTheCheck)
    {
        writeCache (juce::Time::currentTimeMillis() - 2 * 24 * hourMs);
        const auto fileBefore = config.getSettingsFile().loadFileAsString();

        server.setRedirect (firstPath, "ftp://127.0.0.1:1/");
        server.setRedirect (secondPath, secondPath, 301);

        checker->startAutomaticCheck();
        ASSERT_TRUE (checker->waitForThreadToExit (20000));

        const auto r = checker->getResult();
        EXPECT_TRUE (r.lastCheckFailed);
        EXPECT_EQ (r.resultSequence, 1);
        EXPECT_EQ (server.getRequestCount (secondPath), 4);
        EXPECT_EQ (config.getSettingsFile().loadFileAsString(), fileBefore);
    }

    //==============================================================================
    TEST_F (UpdateCheckerNetwork, BothAddressesFailingKeepsTheAnswerCacheAndFile)
    {
        writeCache (juce::Time::currentTimeMillis() - 2 * 24 * hourMs);
        checker->publishResult (versions::nextMinor(), site ("/downloads"), false, true);
        const auto fileBefore = config.getSettingsFile().loadFileAsString();
        const auto lastCheckBefore = checker->getLastCheckMs();

        serve (firstPath, "not found", 404);
        serve (secondPath, versionDocument ("\"soon\"", site ("/x")));
        checker->startAutomaticCheck();
        ASSERT_TRUE (checker->waitForThreadToExit (20000));

        EXPECT_EQ (server.getRequestCount (firstPath), 1);
        EXPECT_EQ (server.getRequestCount (secondPath), 1);

        const auto r = checker->getResult();
        EXPECT_TRUE (r.lastCheckFailed);
        EXPECT_EQ (r.resultSequence, 2);
        EXPECT_TRUE (r.updateAvailable);
        EXPECT_EQ (r.latestVersion, versions::nextMinor());
        EXPECT_EQ (r.downloadUrl, site ("/downloads"));
        EXPECT_EQ (checker->getLastCheckMs(), lastCheckBefore);
        EXPECT_EQ (checker->getCachedLatest(), versions::nextMinor());
        EXPECT_EQ (config.getSettingsFile().loadFileAsString(), fileBefore);
    }

    TEST_F (UpdateCheckerNetwork, NothingListeningFailsTheCheck)
    {
        // A port that was free a moment ago: the connection is refused.
        int freePort = 0;
        {
            juce::StreamingSocket probe;
            ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
            freePort = probe.getBoundPort();
        }

        UpdateChecker offline (UpdateSiteAddresses::forSite ("http://127.0.0.1:" + juce::String (freePort), {}));
        offline.startThread();
        ASSERT_TRUE (offline.waitForThreadToExit (20000));

        const auto r = offline.getResult();
        EXPECT_TRUE (r.lastCheckFailed);
        EXPECT_EQ (r.resultSequence, 1);
        EXPECT_FALSE (config.getSettingsFile().exists());
    }

    //==============================================================================
    TEST_F (UpdateCheckerNetwork, DestroyingDuringAStalledRequestReturnsInTime)
    {
        server.setResponse (firstPath, { 200, {}, true, false });
        server.setResponse (secondPath, { 200, {}, true, false });

        checker->startThread();
        ASSERT_TRUE (server.waitForRequests (1, 10000));

        destroyWithinOrDie (std::move (checker), UpdateChecker::stopTimeoutMs, "the update checker");
        EXPECT_EQ (server.getRequestCount (secondPath), 0);
        EXPECT_FALSE (config.getSettingsFile().exists());
    }

    TEST_F (UpdateCheckerNetwork, StalledBodyIsAbortedToo)
    {
        // Headers and part of the body arrive, then the server goes quiet.
        server.setResponse (firstPath, { 200, versionDocument ("\"0.4.0\"", site ("/dl")), true, true });
        checker->startThread();
        ASSERT_TRUE (server.waitForRequests (1, 10000));
        juce::Thread::sleep (100);  // let the head and the first half arrive
        checker->signalThreadShouldExit();
        EXPECT_TRUE (checker->waitForThreadToExit (UpdateChecker::stopTimeoutMs));
        EXPECT_EQ (checker->getResult().resultSequence, 0);
    }
}
