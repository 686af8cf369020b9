// Update notices of the editor's tick: the answer to a manual check, and the one announcement
// of an available update per editor. The version document comes from a server on 127.0.0.1.
#include "EditorSession.h"
#include "ProductVersions.h"

#include <gtest/gtest.h>

namespace
{
    // The preset-menu result that handlePresetMenuResult takes as a manual check request;
    // checkNowAndTick expects it to put up the CHECKING FOR UPDATES... message at once.
    constexpr int checkNowItem = 6;
    // Every served or held response is set on this path; where a test sets none, the server
    // answers 404 and the check fails, as the Failing case and the silent automatic failure rely
    // on.
    constexpr const char* firstPath = "/plugins/halvex/version.json";
    namespace versions = halvex::test::versions;

    // For a version "2.0.0" this gives "UPDATE AVAILABLE  V2.0.0  (see ABOUT)", with two spaces
    // between the parts, compared exactly against what the tick shows.
    juce::String updateAvailableNotice (const juce::String& version)
    {
        return "UPDATE AVAILABLE  V" + version + "  (see ABOUT)";
    }

    // The running version comes from the build, the same one the about page shows.
    juce::String upToDateNotice() { return "UP TO DATE  V" HALVEX_PROJECT_VERSION; }

    class UpdateNotices : public ::testing::Test
    {
    protected:
        // Each test talks to this server, so a server that failed to listen stops the test here
        // rather than after a check's timeout.
        void SetUp() override { ASSERT_TRUE (session.server.isListening()); }

        void serveVersion (const juce::String& version)
        {
            // The body is {"latest": "<version>", "url": "<base>/dl"}; the version is put in
            // unescaped, so it must hold no quote.
            session.server.setResponse (firstPath, { 200, "{\"latest\": \"" + version + "\", \"url\": \""
                                                               + session.server.getBaseUrl() + "/dl\"}" });
        }

        // The message the tick puts on the screen, or "" when it puts none.
        juce::String tick()
        {
            // Clearing the message first lets "" mean that this tick put nothing up, not that an
            // older message is still showing.
            auto& display = session.editor->scopeDisplay;
            display.message = {};
            session.editor->timerCallback();
            return display.message;
        }

        // "Check for new version now" from the menu, then the tick after the check has finished.
        juce::String checkNowAndTick()
        {
            auto& editor = *session.editor;
            // Taken before the request, so that waitForCheck waits for a result newer than any
            // already published.
            const auto before = session.processor->updateChecker.getResult().resultSequence;

            editor.handlePresetMenuResult (checkNowItem);
            EXPECT_EQ (editor.scopeDisplay.message, "CHECKING FOR UPDATES...");
            EXPECT_TRUE (editor.awaitingManualCheck);
            // The tick runs only once the sequence has moved and the thread has stopped, so it
            // sees the finished answer.
            EXPECT_TRUE (session.waitForCheck (before));
            return tick();
        }

        // lastCheck set to now means no automatic check is due when the editor is made; latest and
        // url are what the first tick can announce.
        juce::String cacheSettings (bool automatic, const juce::String& latest)
        {
            return "{\"checkForUpdates\": " + juce::String (automatic ? "true" : "false")
                 + ", \"lastCheck\": " + juce::String (juce::Time::currentTimeMillis())
                 + ", \"latest\": \"" + latest + "\", \"url\": \"" + session.server.getBaseUrl() + "/dl\"}";
        }

        editortest::EditorSession session;
    };

    struct ManualAnswer
    {
        const char* name;
        // No version served leaves the check to fail, so it is reported with the failure message.
        juce::String servedVersion;  // empty: the server answers 404 everywhere
        juce::String message;
        // The expected updateNoticeShown after the answer: true only when an update was announced.
        bool noticeShown;
    };

    // Lets gtest print a failing case by its name instead of the struct's raw bytes.
    void PrintTo (const ManualAnswer& a, std::ostream* os) { *os << a.name; }

    class ManualCheckAnswer : public UpdateNotices,
                              public ::testing::WithParamInterface<ManualAnswer>
    {
    };

    TEST_P (ManualCheckAnswer, IsReportedOnceTheCheckHasFinished)
    {
        session.writeQuietSettings();
        session.makeEditor();

        if (GetParam().servedVersion.isNotEmpty())
            serveVersion (GetParam().servedVersion);

        EXPECT_EQ (checkNowAndTick(), GetParam().message);
        EXPECT_FALSE (session.editor->awaitingManualCheck);
        // For Newer the flag is set, which is why the extra tick below stays silent instead of
        // announcing the same update again.
        EXPECT_EQ (session.editor->updateNoticeShown, GetParam().noticeShown);

        // Reported once; no announcement follows a manual answer of the same update.
        EXPECT_EQ (tick(), "");
    }

    std::vector<ManualAnswer> manualAnswers()
    {
        std::vector<ManualAnswer> answers {
            ManualAnswer { "Newer", versions::nextMajor(), updateAvailableNotice (versions::nextMajor()), true },
            ManualAnswer { "Same", HALVEX_PROJECT_VERSION, upToDateNotice(), false }
        };

        // Older is added only when the build has a previous version, so there are three or four
        // cases.
        if (const auto previous = versions::previous(); previous.isNotEmpty())
            answers.push_back ({ "Older", previous, upToDateNotice(), false });

        answers.push_back ({ "Failing", {}, "UPDATE CHECK FAILED  (offline?)", false });
        return answers;
    }

    // The case names become test name suffixes, so they keep to letters.
    INSTANTIATE_TEST_SUITE_P (UpdateNotices, ManualCheckAnswer, ::testing::ValuesIn (manualAnswers()),
        [] (const auto& info) { return std::string (info.param.name); });

    TEST_F (UpdateNotices, NoAnswerIsReportedBeforeTheCheckHasPublishedOne)
    {
        session.writeQuietSettings();
        session.makeEditor();
        session.server.setResponse (firstPath, { 200, {}, true });  // hold the request open

        session.editor->handlePresetMenuResult (checkNowItem);
        // The request has reached the server, so the check is running; until it publishes, the
        // tick shows nothing and the manual wait stays set.
        ASSERT_TRUE (session.server.waitForRequests (1, 10000));

        EXPECT_EQ (tick(), "");
        EXPECT_TRUE (session.editor->awaitingManualCheck);
    }

    TEST_F (UpdateNotices, ACheckAlreadyRunningAnswersTheManualOne)
    {
        session.writeQuietSettings();
        session.makeEditor();
        session.server.setResponse (firstPath, { 200, {}, true });

        auto& checker = session.processor->updateChecker;
        checker.startThread();
        ASSERT_TRUE (session.server.waitForRequests (1, 10000));

        session.editor->handlePresetMenuResult (checkNowItem);
        // The manual request joins the check already in flight rather than starting a new one.
        EXPECT_EQ (session.server.getTotalRequestCount(), 1) << "no second check is started";

        // The running check gives up on its stalled request when asked to stop; publishing an
        // answer stands in for it finishing.
        checker.publishResult (HALVEX_PROJECT_VERSION, {}, false, true);
        EXPECT_EQ (tick(), upToDateNotice());
    }

    TEST_F (UpdateNotices, AManualAnswerIsReportedEvenAfterTheSameUpdateWasAnnounced)
    {
        session.writeSettings (cacheSettings (true, versions::nextMajor()));
        session.makeEditor();
        // The cached newer version is announced at once, before any check, and marks the notice as
        // shown for this editor.
        EXPECT_EQ (tick(), updateAvailableNotice (versions::nextMajor()));

        serveVersion (versions::nextMajor());
        // A manual answer is reported even though this update was already announced by the tick.
        EXPECT_EQ (checkNowAndTick(), updateAvailableNotice (versions::nextMajor()));
    }

    TEST_F (UpdateNotices, ACachedNewerVersionIsAnnouncedAtTheFirstTickAndNotAgain)
    {
        session.writeSettings (cacheSettings (true, versions::nextMajor()));
        session.makeEditor();

        EXPECT_FALSE (session.processor->updateChecker.isThreadRunning()) << "no check was due";
        EXPECT_EQ (tick(), updateAvailableNotice (versions::nextMajor()));

        // Twenty more ticks show the announcement is not repeated.
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ (tick(), "");
    }

    TEST_F (UpdateNotices, AnAutomaticCheckIsAnnouncedOncePerEditor)
    {
        session.writeSettings ("{\"checkForUpdates\": true}");
        serveVersion (versions::nextMinor());
        session.makeEditor();  // no check on record: the editor starts one

        // 0 as the earlier sequence assumes a fresh checker has published nothing yet.
        ASSERT_TRUE (session.waitForCheck (0));
        EXPECT_EQ (tick(), updateAvailableNotice (versions::nextMinor()));
        EXPECT_EQ (tick(), "");

        // A second editor on the same processor announces it again, once.
        session.editor.reset();
        // The shown flag belongs to the editor, so a new one on the same processor announces the
        // remembered result once more.
        session.makeEditor();
        EXPECT_EQ (tick(), updateAvailableNotice (versions::nextMinor()));
        EXPECT_EQ (tick(), "");
    }

    TEST_F (UpdateNotices, AFailedAutomaticCheckIsSilent)
    {
        session.writeSettings ("{\"checkForUpdates\": true}");
        session.makeEditor();

        ASSERT_TRUE (session.waitForCheck (0));
        ASSERT_TRUE (session.processor->updateChecker.getResult().lastCheckFailed);
        // Unlike the manual Failing case, an automatic failure puts nothing on the screen.
        EXPECT_EQ (tick(), "");
    }

    TEST_F (UpdateNotices, AnEarlierEditorsManualFindIsAnnouncedByANewEditorWithChecksOff)
    {
        session.writeQuietSettings();
        serveVersion (versions::nextMajor());
        session.makeEditor();
        EXPECT_EQ (checkNowAndTick(), updateAvailableNotice (versions::nextMajor()));

        session.editor.reset();
        session.makeEditor();
        // The result of the earlier manual check stays with the processor's checker, so the new
        // editor announces it though automatic checks are off.
        EXPECT_EQ (tick(), updateAvailableNotice (versions::nextMajor()));
        EXPECT_EQ (tick(), "");
    }

    TEST_F (UpdateNotices, AfterAnUpToDateAnswerALaterUpdateIsAnnounced)
    {
        session.writeQuietSettings();
        serveVersion (HALVEX_PROJECT_VERSION);
        session.makeEditor();
        EXPECT_EQ (checkNowAndTick(), upToDateNotice());

        // After an up-to-date answer no notice was shown, so a newer result published later is
        // announced at the next tick.
        session.processor->updateChecker.publishResult (versions::nextMinor(), session.server.getBaseUrl() + "/dl", false, true);
        EXPECT_EQ (tick(), updateAvailableNotice (versions::nextMinor()));
    }
}
