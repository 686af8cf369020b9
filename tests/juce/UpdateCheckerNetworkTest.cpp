/*
 * Runs UpdateChecker against a LocalHttpServer on loopback, with its settings kept in a
 * ScopedConfigFolder. Each test serves version documents, redirects or raw heads at two paths,
 * runs one check on the checker's thread to its end, then reads getResult, the cached values and
 * the saved settings file. Request counts at firstPath and secondPath show which address answered,
 * since the tests expect the second to be asked only when the first fails. Parameterised suites
 * cover the 24-hour schedule, which documents and download addresses are accepted, redirect rules
 * and Location parsing, and the shared bound on heads and trailers. Further suites stop or destroy
 * a check stuck in name lookup, connect, head or body.
 */
#include "DestructionWatchdog.h"
#include "HostileJsonNumbers.h"
#include "HttpGetRequest.h"
#include "LocalHttpServer.h"
#include "ProductVersions.h"
#include "ScopedConfigFolder.h"
#include "UpdateChecker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>


namespace
{
    // The two paths where the tests expect the first and the second request of a check; both are
    // served by the same test server.
    constexpr const char* firstPath = "/plugins/halvex/version.json";
    constexpr const char* secondPath = "/halvex/version.json";
    constexpr juce::int64 hourMs = 3600 * 1000;
    namespace versions = halvex::test::versions;

    // latestJson goes in raw, so callers pass a quoted string, a bare number or an object, while
    // url is always escaped; e.g. versionDocument ("\"0.4.0\"", "x") gives {"name": "Halvex",
    // "latest": "0.4.0", "url": "x"}.
    juce::String versionDocument (const juce::String& latestJson, const juce::String& url)
    {
        return "{\"name\": \"Halvex\", \"latest\": " + latestJson + ", \"url\": " + juce::JSON::toString (url) + "}";
    }

    class UpdateCheckerNetwork : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Stops the test before any checker is made when the server could not listen.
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
            // Starts the thread directly rather than through startAutomaticCheck, for tests about
            // what a check reads rather than when it runs; the 20 s bound fails the test instead
            // of hanging it.
            checker->startThread();
            ASSERT_TRUE (checker->waitForThreadToExit (20000));
        }

        void writeCache (juce::int64 lastCheck, bool automatic = true)
        {
            // Writes all four keys: a cached latest of nextMinor, a cached url on the site, and
            // lastCheck as absolute milliseconds.
            config.writeSettings ("{\"checkForUpdates\": " + juce::String (automatic ? "true" : "false")
                                  + ", \"lastCheck\": " + juce::String (lastCheck)
                                  + ", \"latest\": \"" + versions::nextMinor() + "\", \"url\": " + juce::JSON::toString (site ("/downloads")) + "}");
            // Reloads so the checker's cache and schedule reflect the file just written.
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

        // before and after bracket the check, so the saved lastCheck must fall between them.
        const auto before = juce::Time::currentTimeMillis();
        checker->loadSettings();
        checker->startAutomaticCheck();
        ASSERT_TRUE (checker->waitForThreadToExit (20000));
        const auto after = juce::Time::currentTimeMillis();

        EXPECT_EQ (server.getRequestCount (firstPath), 1);
        // The first address answered, so the second was never asked.
        EXPECT_EQ (server.getRequestCount (secondPath), 0);

        const auto r = checker->getResult();
        EXPECT_TRUE (r.updateAvailable);
        EXPECT_FALSE (r.lastCheckFailed);
        // The first result published by this checker carries sequence 1.
        EXPECT_EQ (r.resultSequence, 1);
        EXPECT_EQ (r.latestVersion, newer);
        EXPECT_EQ (r.downloadUrl, download);

        const auto saved = juce::JSON::parse (config.getSettingsFile().loadFileAsString());
        auto* object = saved.getDynamicObject();
        ASSERT_NE (object, nullptr);
        // Exactly the four keys, with nothing else added.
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
        // Whether startAutomaticCheck is expected to send a request.
        bool startsCheck;
        // Whether the cached answer is expected to be published without any request.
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
        // Read straight after the start: a thread still running or a request already received,
        // with a zero wait, so a check that has already finished still counts as started.
        const auto started = checker->isThreadRunning() || server.waitForRequests (1, 0);
        // Also holds when no thread was ever started.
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
            // A republished cache leaves the sequence at 0, which tells it apart from a finished
            // check.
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

    // A check is due from exactly 24 hours on, and a minute short of that still republishes. A
    // lastCheck in the future counts as due. With automatic checks off, nothing is started or
    // published, however old the cache.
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
            // One hour old, so no request is made and the result can be read straight after
            // startAutomaticCheck without waiting.
            config.writeSettings ("{\"lastCheck\": " + juce::String (juce::Time::currentTimeMillis() - hourMs)
                                  + ", \"latest\": \"0.4.0\", \"url\": " + juce::JSON::toString (url) + "}");
            checker->loadSettings();
            checker->startAutomaticCheck();

            // Either cached address is replaced by the product page, the server's base plus
            // /plugins/halvex.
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
        // The server's port is known only at run time, so cases carry $SITE and it is filled in
        // here.
        first.body = first.body.replace ("$SITE", server.getBaseUrl());
        server.setResponse (firstPath, first);
        // The second address always answers 0.3.5, so any refused first answer shows up as 0.3.5.
        serve (secondPath, versionDocument ("\"0.3.5\"", site ("/second")));

        runCheckToTheEnd();

        const auto r = checker->getResult();
        EXPECT_FALSE (r.lastCheckFailed);
        EXPECT_EQ (r.resultSequence, 1);
        EXPECT_EQ (server.getRequestCount (firstPath), 1);

        const auto expectedLatest = c.expectedLatest.isNotEmpty() ? c.expectedLatest : juce::String ("0.3.5");
        // The second address is asked only when the first answer was refused.
        EXPECT_EQ (server.getRequestCount (secondPath), c.expectedLatest.isNotEmpty() ? 0 : 1);
        EXPECT_EQ (r.latestVersion, expectedLatest);
        EXPECT_EQ (checker->getCachedLatest(), expectedLatest);

        const auto saved = juce::JSON::parse (config.getSettingsFile().loadFileAsString());
        EXPECT_EQ (saved["latest"].toString(), expectedLatest);
        // Only on the fallback is the saved url checked, and it must be the second answer's.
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

    // A 500 with a good body is used, so refusal rests on the body alone. latest is trimmed, and a
    // bare number is kept as its text. A latest without digits, a missing one or an object sends
    // the check to the second address, as does any body that is not a JSON object.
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
        // head is 30 bytes and tail 2, so documentOfLength (100) puts 68 'a' characters in the
        // notes; all ASCII, so characters and bytes agree.
        const juce::String head ("{\"latest\": \"0.4.3\", \"notes\": \""), tail ("\"}");
        return head + juce::String::repeatedString ("a", bytes - head.length() - tail.length()) + tail;
    }

    // A document of exactly maxDocumentBytes is read whole. One byte more is cut and no longer
    // parses, so the second address answers.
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

        // A refused address is replaced by the product page in both the result and the cache.
        const auto expected = c.accepted ? url : productPage();
        EXPECT_EQ (checker->getResult().downloadUrl, expected);
        EXPECT_EQ (checker->getCachedUrl(), expected);
    }

    // The site must match up to a host boundary: $SITE0 only extends the port. Scheme and host
    // compare exactly, so capitals are refused. The site inside another address's path does not
    // count. Percent escapes pass, but a quote does not.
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
        // A followed chain ends with exactly one request at the document's path; a refused one
        // never reaches it.
        EXPECT_EQ (server.getRequestCount (c.documentPath), c.followed ? 1 : 0);
        EXPECT_EQ (server.getRequestCount (secondPath), c.followed ? 0 : 1);
    }

    // Three hops are followed and a fourth is not, which also ends a redirect to itself. Relative
    // paths, dot segments and a query-only Location resolve against /plugins/halvex/version.json.
    // file: and javascript: addresses are refused.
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

    // The body sent in chunks, then the trailer section: the given field lines and the blank line.
    juce::String chunkedWithTrailers (const juce::String& body, const juce::StringArray& trailers)
    {
        // Chunk sizes count UTF-8 bytes in hex: a 77-byte body gives "4d\r\n<body>\r\n0\r\n", then
        // the trailer lines and the closing blank line.
        const auto size = static_cast<int> (body.getNumBytesAsUTF8());
        juce::StringArray lines { juce::String::toHexString (size), body, "0" };
        lines.addArray (trailers);
        return lines.joinIntoString ("\r\n") + "\r\n\r\n";
    }

    // The Location field counts wherever it stands in a 3xx's head, whatever the letter case of
    // its name and the white space around its value; another field, another response's Location
    // or one among the trailer fields after a chunked body leads nowhere.
    struct RedirectHeadCase
    {
        const char* name;
        std::vector<const char*> head;  // the first address's status and header lines as sent
        const char* expectedLatest;     // 0.4.0: followed to /moved.json; 0.4.2: that answer's own
                                        // body; 0.3.5: the hop was refused, the second address answered
        std::vector<const char*> trailers {};  // when not empty: the body goes chunked, then these
    };

    void PrintTo (const RedirectHeadCase& c, std::ostream* os) { *os << c.name; }

    class RedirectHeadTest : public UpdateCheckerNetwork,
                             public ::testing::WithParamInterface<RedirectHeadCase> {};

    TEST_P (RedirectHeadTest, ReadsTheLocationFieldAsHttpDefinesIt)
    {
        const auto& c = GetParam();
        // The first address's own body names 0.4.2, so that version shows the Location was not
        // followed.
        LocalHttpServer::Response first { 200, versionDocument ("\"0.4.2\"", site ("/own")) };

        for (const auto* line : c.head)
            first.rawHead.add (juce::String (line).replace ("$SITE", server.getBaseUrl()));

        if (! c.trailers.empty())
        {
            // Added to the head so the body, now chunk-encoded, is read up to and past its trailer
            // section.
            first.rawHead.add ("Transfer-Encoding: chunked");
            first.body = chunkedWithTrailers (first.body, juce::StringArray (c.trailers.data(), static_cast<int> (c.trailers.size())));
        }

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

    // Location is honoured on 301, 302, 303, 307 and 308, whatever its place, name case, white
    // space or folding. It is ignored on a 200, in a 103 before the final response, as part of
    // Content-Location and among trailers. A file: address fails the first address.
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
                                                            "HTTP/1.1 200 OK", "Server: t" }, "0.4.2" },
        RedirectHeadCase { "locationInTrailer", { "HTTP/1.1 302 Found", "Server: t" }, "0.4.2", { "Location: /moved.json" } },
        RedirectHeadCase { "headLocationBeforeTrailers", { "HTTP/1.1 302 Found", "Location: /moved.json" }, "0.4.0",
                           { "Location: /own.json", "Server: t" } }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });

    // The heads and the trailer fields of one response are bounded together: past the bound the
    // first address fails as a failed request does, and the second address answers.
    struct HeadSizeCase
    {
        const char* name;
        double headShare, trailerShare;  // bytes of extra fields in each, as a share of the bound
        bool accepted;
    };

    void PrintTo (const HeadSizeCase& c, std::ostream* os) { *os << c.name; }

    class HeadSizeTest : public UpdateCheckerNetwork,
                         public ::testing::WithParamInterface<HeadSizeCase> {};

    // Field lines of about the given number of bytes in all, line ends included.
    juce::StringArray fieldLines (const char* prefix, double bytes)
    {
        juce::StringArray lines;

        // Each line is padded to 126 characters, 128 bytes with its CRLF, so bytes are divided by
        // 128; e.g. 1280 bytes give 10 lines.
        for (int i = 0; i < juce::roundToInt (bytes / 128.0); ++i)
            lines.add ((prefix + juce::String (i) + ": ").paddedRight ('v', 126));

        return lines;
    }

    TEST_P (HeadSizeTest, HeadsAndTrailersTogetherAreBounded)
    {
        const auto& c = GetParam();
        // As a double, so each case's share of the bound turns into bytes.
        const auto bound = static_cast<double> (halvex::platform::HttpGetRequest::maxHeadBytes);

        LocalHttpServer::Response first { 200, chunkedWithTrailers (versionDocument ("\"0.4.0\"", site ("/first")),
                                                                    fieldLines ("Trailer-Field-", c.trailerShare * bound)) };
        // Only the status line and the chunked encoding come before the added head fields.
        first.rawHead = { "HTTP/1.1 200 OK", "Transfer-Encoding: chunked" };
        first.rawHead.addArray (fieldLines ("Head-Field-", c.headShare * bound));
        server.setResponse (firstPath, first);
        serve (secondPath, versionDocument ("\"0.3.5\"", site ("/second")));

        runCheckToTheEnd();

        const auto r = checker->getResult();
        EXPECT_FALSE (r.lastCheckFailed);
        EXPECT_EQ (r.latestVersion, c.accepted ? "0.4.0" : "0.3.5");
        EXPECT_EQ (server.getRequestCount (secondPath), c.accepted ? 0 : 1);
    }

    // 0.45 plus 0.45 of the bound, with the few other lines, stays under it. 0.6 plus 0.6 passes
    // it though each part alone does not, and the trailer flood sends 64 times the bound after the
    // body.
    INSTANTIATE_TEST_SUITE_P (UpdateCheckerNetwork, HeadSizeTest, ::testing::Values (
        HeadSizeCase { "smallHeadAndTrailers", 0.1, 0.1, true },
        HeadSizeCase { "togetherWithinTheBound", 0.45, 0.45, true },
        HeadSizeCase { "headPastTheBound", 1.5, 0.0, false },
        HeadSizeCase { "trailersPastTheBound", 0.0, 1.5, false },
        HeadSizeCase { "togetherPastTheBound", 0.6, 0.6, false },
        HeadSizeCase { "trailerFlood", 0.0, 64.0, false }),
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
        // Port 0 lets the system choose a free port on loopback.
        ASSERT_TRUE (target.createListener (0, "127.0.0.1"));

        // The first address redirects to this listener under the case's scheme.
        server.setRedirect (firstPath, juce::String (c.scheme) + "://127.0.0.1:" + juce::String (target.getBoundPort()) + "/");
        serve (secondPath, versionDocument ("\"0.3.5\"", site ("/second")));

        checker->startThread();

        if (c.connects)
        {
            // No TLS is spoken here: the connection is closed, which fails that address.
            ASSERT_EQ (target.waitUntilReady (true, 10000), 1) << "the redirect was not followed";
            // Accepted and closed at once, so the check sees a dropped connection.
            std::unique_ptr<juce::StreamingSocket> (target.waitForNextConnection())->close();
        }

        ASSERT_TRUE (checker->waitForThreadToExit (20000));
        // Nothing may wait in the queue afterwards; for refused schemes this shows no connection
        // was ever made.
        EXPECT_EQ (target.waitUntilReady (true, 0), 0) << "a connection arrived that nothing took";

        const auto r = checker->getResult();
        EXPECT_FALSE (r.lastCheckFailed);
        EXPECT_EQ (r.latestVersion, "0.3.5");
        EXPECT_EQ (server.getRequestCount (secondPath), 1);
    }

    // FTP in capitals is refused like ftp. https is followed, fails on the closed connection, and
    // the second address answers.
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

        // The first hop goes to a refused scheme, and the second address redirects to itself until
        // the hop limit.
        server.setRedirect (firstPath, "ftp://127.0.0.1:1/");
        server.setRedirect (secondPath, secondPath, 301);

        checker->startAutomaticCheck();
        ASSERT_TRUE (checker->waitForThreadToExit (20000));

        const auto r = checker->getResult();
        EXPECT_TRUE (r.lastCheckFailed);
        EXPECT_EQ (r.resultSequence, 1);
        // Four requests at the second path: the original plus the three hops that are followed.
        EXPECT_EQ (server.getRequestCount (secondPath), 4);
        // A failed check leaves the settings file as it was.
        EXPECT_EQ (config.getSettingsFile().loadFileAsString(), fileBefore);
    }

    //==============================================================================
    TEST_F (UpdateCheckerNetwork, BothAddressesFailingKeepsTheAnswerCacheAndFile)
    {
        writeCache (juce::Time::currentTimeMillis() - 2 * 24 * hourMs);
        // Seeds a published result, the first in the sequence, so the failure must keep its
        // content.
        checker->publishResult (versions::nextMinor(), site ("/downloads"), false, true);
        const auto fileBefore = config.getSettingsFile().loadFileAsString();
        const auto lastCheckBefore = checker->getLastCheckMs();

        serve (firstPath, "not found", 404);
        // latest has no digits, so this answer is refused too and both addresses fail.
        serve (secondPath, versionDocument ("\"soon\"", site ("/x")));
        checker->startAutomaticCheck();
        ASSERT_TRUE (checker->waitForThreadToExit (20000));

        EXPECT_EQ (server.getRequestCount (firstPath), 1);
        EXPECT_EQ (server.getRequestCount (secondPath), 1);

        const auto r = checker->getResult();
        EXPECT_TRUE (r.lastCheckFailed);
        // The failure is published as result 2, with the earlier answer's version and address.
        EXPECT_EQ (r.resultSequence, 2);
        EXPECT_TRUE (r.updateAvailable);
        EXPECT_EQ (r.latestVersion, versions::nextMinor());
        EXPECT_EQ (r.downloadUrl, site ("/downloads"));
        // A failed check does not move lastCheck, so the next automatic check is not put off.
        EXPECT_EQ (checker->getLastCheckMs(), lastCheckBefore);
        EXPECT_EQ (checker->getCachedLatest(), versions::nextMinor());
        EXPECT_EQ (config.getSettingsFile().loadFileAsString(), fileBefore);
    }

    TEST_F (UpdateCheckerNetwork, NothingListeningFailsTheCheck)
    {
        // A port that was free a moment ago: the connection is refused.
        int freePort = 0;
        {
            // The probe closes at the end of this block, freeing the port it took.
            juce::StreamingSocket probe;
            ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
            freePort = probe.getBoundPort();
        }

        // No second address, so one refused connection fails the whole check.
        UpdateChecker offline (UpdateSiteAddresses::forSite ("http://127.0.0.1:" + juce::String (freePort), {}));
        offline.startThread();
        ASSERT_TRUE (offline.waitForThreadToExit (20000));

        const auto r = offline.getResult();
        EXPECT_TRUE (r.lastCheckFailed);
        EXPECT_EQ (r.resultSequence, 1);
        // Nothing is saved when a check fails.
        EXPECT_FALSE (config.getSettingsFile().exists());
    }

    //==============================================================================
    // A stop request ends a check at once in every stage of its request, and so does destroying
    // the checker, which must never leave the thread running nor have it killed. The stages are
    // held here for far longer than any bound below: a name server that never answers (30 s),
    // a connection, a head or a body that never comes (the request's own 5 s limits). A stop takes
    // milliseconds even under the sanitizers; the bound only catches a stop that waits for the
    // stage to end. The TLS handshake is left out: libcurl loads the system's certificate bundle
    // within it, a step that no stop interrupts and that takes seconds under the sanitizers on a
    // busy machine.
    constexpr int stopBoundMs = 2000;

    // The stage of the request in which a check is held.
    enum class Stage { nameLookup, connect, head, body };

    struct StageCase
    {
        const char* name;
        Stage stage;
    };

    void PrintTo (const StageCase& c, std::ostream* os) { *os << c.name; }

    // A name server that never answers, in a network of its own: loopback only, with
    // /etc/resolv.conf and /etc/nsswitch.conf replaced so that names are asked of a UDP socket
    // on 127.0.0.1:53 that reads nothing. Namespaces belong to a thread and pass to the threads
    // it starts, so the network and the files are made on a thread of their own, which starts the
    // check there; the rest of the test program keeps its own. Needs root (CAP_SYS_ADMIN).
    class SilentNameServer
    {
    public:
        ~SilentNameServer()
        {
            // The name server's socket lives until the test ends so queries keep arriving into it.
            if (socketFd >= 0)
                ::close (socketFd);
        }

        // Makes the network on the calling thread. False, with the reason, when it cannot.
        bool enterOnThisThread (const juce::File& folder, juce::String& whyNot)
        {
            const auto fail = [&whyNot] (const char* what) { whyNot = juce::String (what) + ": " + juce::String (std::strerror (errno)); return false; };

            // Both namespaces apply to the calling thread only, which is why this runs on a thread
            // of its own.
            if (::unshare (CLONE_NEWNET | CLONE_NEWNS) != 0)
                return fail ("unshare (needs root)");

            // Mounts made here must never reach the rest of the system.
            if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return fail ("making mounts private");

            // Kept in the test's config folder, which outlives the bind mounts that use them.
            const auto resolvConf = folder.getChildFile ("resolv.conf");
            const auto nsswitchConf = folder.getChildFile ("nsswitch.conf");

            // One attempt with a 30 s timeout holds the lookup far past stopBoundMs; hosts are
            // read from files, then DNS.
            if (! resolvConf.replaceWithText ("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n")
                || ! nsswitchConf.replaceWithText ("hosts: files dns\n"))
                return fail ("writing the resolver's files");

            // Bind mounts show the test's files at the system paths inside this mount namespace
            // only.
            for (const auto& [file, target] : { std::pair { resolvConf, "/etc/resolv.conf" }, std::pair { nsswitchConf, "/etc/nsswitch.conf" } })
                if (::mount (file.getFullPathName().toRawUTF8(), target, nullptr, MS_BIND, nullptr) != 0)
                    return fail (target);

            // A name cache daemon would ask the machine's own name server instead.
            if (juce::File ("/var/run/nscd").isDirectory() && ::mount ("tmpfs", "/var/run/nscd", "tmpfs", 0, "size=16k") != 0)
                return fail ("hiding nscd");

            if (! bringUpLoopback())
                return fail ("bringing up lo");

            // Bound but never read, so a query stays queued and poll reports it readable.
            socketFd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons (53);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

            if (socketFd < 0 || ::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
                return fail ("binding 127.0.0.1:53");

            return true;
        }

        // True once a query has arrived, that is, a name lookup is under way.
        bool waitForQuery (int timeoutMs) const
        {
            // Returns true only when the socket has data, that is, one query has arrived.
            pollfd p { socketFd, POLLIN, 0 };
            return ::poll (&p, 1, timeoutMs) == 1;
        }

    private:
        // A new network namespace starts with lo down; its flags are read, IFF_UP is added and
        // they are written back.
        static bool bringUpLoopback()
        {
            const auto fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ifreq request {};
            std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
            const auto up = fd >= 0 && ::ioctl (fd, SIOCGIFFLAGS, &request) == 0
                            && ((request.ifr_flags |= IFF_UP), ::ioctl (fd, SIOCSIFFLAGS, &request) == 0);
            if (fd >= 0)
                ::close (fd);
            return up;
        }

        int socketFd = -1;
    };

    // A listener whose queue of finished connections is full: the next connection's SYN is dropped
    // and the client waits in its connect.
    class FullListener
    {
    public:
        FullListener()
        {
            // Port 0 on loopback, so the system picks the port; getsockname reads it back.
            listenerFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            socklen_t length = sizeof (address);

            if (listenerFd < 0 || ::bind (listenerFd, reinterpret_cast<sockaddr*> (&address), length) != 0
                || ::listen (listenerFd, 0) != 0 || ::getsockname (listenerFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
                return;

            port = ntohs (address.sin_port);
            // The filler connects but is never accepted, so its connection fills the zero backlog.
            fillerFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

            if (fillerFd < 0 || ::connect (fillerFd, reinterpret_cast<sockaddr*> (&address), length) != 0)
                port = 0;
        }

        ~FullListener()
        {
            for (const auto fd : { fillerFd, listenerFd })
                if (fd >= 0)
                    ::close (fd);
        }

        int getPort() const { return port; }

        // True once a connection to this port waits for its SYN to be answered.
        bool waitForWaitingClient (int timeoutMs) const
        {
            // /proc/net/tcp shows ports as four upper-case hex digits, e.g. port 8080 as 1F90.
            const auto wanted = juce::String::toHexString (port).paddedLeft ('0', 4).toUpperCase();

            // Polls every 5 ms until the deadline, reopening the table each round for a fresh
            // snapshot.
            for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; juce::Time::getMillisecondCounter() < end;)
            {
                std::ifstream table ("/proc/net/tcp");

                for (std::string line; std::getline (table, line);)
                {
                    std::istringstream fields (line);
                    std::string slot, local, remote, state;

                    // Remote address ":port" and state 02, SYN_SENT.
                    if (fields >> slot >> local >> remote >> state && juce::String (remote).endsWith (":" + wanted) && state == "02")
                        return true;
                }

                juce::Thread::sleep (5);
            }

            return false;
        }

    private:
        int listenerFd = -1, fillerFd = -1, port = 0;
    };

    class CheckStageTest : public UpdateCheckerNetwork,
                           public ::testing::WithParamInterface<StageCase>
    {
    protected:
        // Starts a check that gets stuck in the case's stage and returns once it is there. The
        // text says why the stage cannot be made here; it is empty when it was made.
        juce::String startStuckCheck()
        {
            switch (GetParam().stage)
            {
                case Stage::nameLookup:
                {
                    // A .test name is not in the hosts file, so the lookup goes to the silent name
                    // server.
                    stuck = makeChecker ("http://update.halvex.test");
                    juce::String whyNot;
                    // Joined at once: the check thread it started stays in the new namespaces
                    // after it ends, and whyNot is filled before it is read.
                    std::thread ([this, &whyNot]
                    {
                        if (nameServer.enterOnThisThread (config.getFolder(), whyNot))
                            stuck->startThread();
                    }).join();

                    if (whyNot.isNotEmpty())
                        return whyNot;

                    EXPECT_TRUE (nameServer.waitForQuery (10000)) << "no name lookup arrived";
                    return {};
                }

                case Stage::connect:
                    stuck = makeChecker ("http://127.0.0.1:" + juce::String (fullListener.getPort()));
                    stuck->startThread();
                    EXPECT_TRUE (fullListener.waitForWaitingClient (10000)) << "no connection waited";
                    return {};

                case Stage::head:
                case Stage::body:
                    // The body stage gets the head and half the body before the server goes quiet.
                    server.setResponse (firstPath, { 200, versionDocument ("\"0.4.0\"", site ("/dl")), true, GetParam().stage == Stage::body });
                    stuck = makeChecker (server.getBaseUrl());
                    stuck->startThread();
                    // The request has arrived, so the check now waits for the head or the rest of
                    // the body.
                    EXPECT_TRUE (server.waitForRequests (1, 10000)) << "no request arrived";
                    return {};
            }

            // Reached by no listed stage; keeps the function returning on every path.
            return {};
        }

        static std::unique_ptr<UpdateChecker> makeChecker (const juce::String& siteUrl)
        {
            // No second address, so a stopped check has nowhere else to go.
            return std::make_unique<UpdateChecker> (UpdateSiteAddresses::forSite (siteUrl, {}));
        }

        // Nothing of a stopped check is saved, and the second address is never asked.
        void expectNothingCameOfTheCheck()
        {
            EXPECT_EQ (server.getRequestCount (secondPath), 0);
            EXPECT_FALSE (config.getSettingsFile().exists());
        }

        // Declared before stuck, so stuck is destroyed first and the checker ends before the
        // socket and the listener close.
        SilentNameServer nameServer;
        FullListener fullListener;
        std::unique_ptr<UpdateChecker> stuck;
    };

    TEST_P (CheckStageTest, AStopRequestEndsTheCheckAtOnce)
    {
        const auto whyNot = startStuckCheck();
        if (whyNot.isNotEmpty())
            GTEST_SKIP() << whyNot;

        stuck->signalThreadShouldExit();
        EXPECT_TRUE (stuck->waitForThreadToExit (stopBoundMs));
        // A stopped check publishes nothing.
        EXPECT_EQ (stuck->getResult().resultSequence, 0);
        expectNothingCameOfTheCheck();
    }

    // As when a host removes the plug-in or closes the project while the check waits.
    TEST_P (CheckStageTest, DestroyingTheCheckerEndsTheCheckAtOnce)
    {
        const auto whyNot = startStuckCheck();
        if (whyNot.isNotEmpty())
            GTEST_SKIP() << whyNot;

        // Hands over the only pointer, so the checker's destructor, not a stop request, must end
        // the thread within stopBoundMs.
        destroyWithinOrDie (std::move (stuck), stopBoundMs, "the update checker");
        expectNothingCameOfTheCheck();
    }

    // The name lookup stage needs root; without it the tests are skipped with the reason given.
    INSTANTIATE_TEST_SUITE_P (UpdateCheckerNetwork, CheckStageTest, ::testing::Values (
        StageCase { "nameLookupNeedsRoot", Stage::nameLookup },
        StageCase { "connect", Stage::connect },
        StageCase { "head", Stage::head },
        StageCase { "body", Stage::body }),
        [] (const auto& testCase) { return std::string (testCase.param.name); });
}
