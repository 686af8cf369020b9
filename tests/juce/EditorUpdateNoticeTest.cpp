// Update notices of the editor's tick: the answer to a manual check, and the one announcement
// of an available update per editor. The version document comes from a server on 127.0.0.1.
#include "EditorSession.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int checkNowItem = 6;
    constexpr const char* firstPath = "/plugins/halvex/version.json";

    class UpdateNotices : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (session.server.isListening()); }

        void serveVersion (const juce::String& version)
        {
            session.server.setResponse (firstPath, { 200, "{\"latest\": \"" + version + "\", \"url\": \""
                                                               + session.server.getBaseUrl() + "/dl\"}" });
        }

        // The message the tick puts on the screen, or "" when it puts none.
        juce::String tick()
        {
            auto& display = session.editor->scopeDisplay;
            display.message = {};
            session.editor->timerCallback();
            return display.message;
        }

        // "Check for new version now" from the menu, then the tick after the check has finished.
        juce::String checkNowAndTick()
        {
            auto& editor = *session.editor;
            const auto before = session.processor->updateChecker.getResult().resultSequence;

            editor.handlePresetMenuResult (checkNowItem);
            EXPECT_EQ (editor.scopeDisplay.message, "CHECKING FOR UPDATES...");
            EXPECT_TRUE (editor.awaitingManualCheck);
            EXPECT_TRUE (session.waitForCheck (before));
            return tick();
        }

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
        const char* servedVersion;  // nullptr: the server answers 404 everywhere
        const char* message;
        bool noticeShown;
    };

    class ManualCheckAnswer : public UpdateNotices,
                              public ::testing::WithParamInterface<ManualAnswer>
    {
    };

    TEST_P (ManualCheckAnswer, IsReportedOnceTheCheckHasFinished)
    {
        session.writeQuietSettings();
        session.makeEditor();

        if (GetParam().servedVersion != nullptr)
            serveVersion (GetParam().servedVersion);

        EXPECT_EQ (checkNowAndTick(), GetParam().message);
        EXPECT_FALSE (session.editor->awaitingManualCheck);
        EXPECT_EQ (session.editor->updateNoticeShown, GetParam().noticeShown);

        // Reported once; no announcement follows a manual answer of the same update.
        EXPECT_EQ (tick(), "");
    }

    INSTANTIATE_TEST_SUITE_P (UpdateNotices, ManualCheckAnswer, ::testing::Values (
        ManualAnswer { "Newer", "1.2.0", "UPDATE AVAILABLE  V1.2.0  (see ABOUT)", true },
        // The running version comes from the build, the same one the about page shows.
        ManualAnswer { "Same", HALVEX_PROJECT_VERSION, "UP TO DATE  V" HALVEX_PROJECT_VERSION, false },
        ManualAnswer { "Older", "0.2.9", "UP TO DATE  V" HALVEX_PROJECT_VERSION, false },
        ManualAnswer { "Failing", nullptr, "UPDATE CHECK FAILED  (offline?)", false }),
        [] (const auto& info) { return std::string (info.param.name); });

    TEST_F (UpdateNotices, NoAnswerIsReportedBeforeTheCheckHasPublishedOne)
    {
        session.writeQuietSettings();
        session.makeEditor();
        session.server.setResponse (firstPath, { 200, {}, true });  // hold the request open

        session.editor->handlePresetMenuResult (checkNowItem);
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
        EXPECT_EQ (session.server.getTotalRequestCount(), 1) << "no second check is started";

        // The running check gives up on its stalled request when asked to stop; publishing an
        // answer stands in for it finishing.
        checker.publishResult (HALVEX_PROJECT_VERSION, {}, false, true);
        EXPECT_EQ (tick(), "UP TO DATE  V" HALVEX_PROJECT_VERSION);
    }

    TEST_F (UpdateNotices, AManualAnswerIsReportedEvenAfterTheSameUpdateWasAnnounced)
    {
        session.writeSettings (cacheSettings (true, "1.2.0"));
        session.makeEditor();
        EXPECT_EQ (tick(), "UPDATE AVAILABLE  V1.2.0  (see ABOUT)");

        serveVersion ("1.2.0");
        EXPECT_EQ (checkNowAndTick(), "UPDATE AVAILABLE  V1.2.0  (see ABOUT)");
    }

    TEST_F (UpdateNotices, ACachedNewerVersionIsAnnouncedAtTheFirstTickAndNotAgain)
    {
        session.writeSettings (cacheSettings (true, "1.2.0"));
        session.makeEditor();

        EXPECT_FALSE (session.processor->updateChecker.isThreadRunning()) << "no check was due";
        EXPECT_EQ (tick(), "UPDATE AVAILABLE  V1.2.0  (see ABOUT)");

        for (int i = 0; i < 20; ++i)
            ASSERT_EQ (tick(), "");
    }

    TEST_F (UpdateNotices, AnAutomaticCheckIsAnnouncedOncePerEditor)
    {
        session.writeSettings ("{\"checkForUpdates\": true}");
        serveVersion ("0.4.0");
        session.makeEditor();  // no check on record: the editor starts one

        ASSERT_TRUE (session.waitForCheck (0));
        EXPECT_EQ (tick(), "UPDATE AVAILABLE  V0.4.0  (see ABOUT)");
        EXPECT_EQ (tick(), "");

        // A second editor on the same processor announces it again, once.
        session.editor.reset();
        session.makeEditor();
        EXPECT_EQ (tick(), "UPDATE AVAILABLE  V0.4.0  (see ABOUT)");
        EXPECT_EQ (tick(), "");
    }

    TEST_F (UpdateNotices, AFailedAutomaticCheckIsSilent)
    {
        session.writeSettings ("{\"checkForUpdates\": true}");
        session.makeEditor();

        ASSERT_TRUE (session.waitForCheck (0));
        ASSERT_TRUE (session.processor->updateChecker.getResult().lastCheckFailed);
        EXPECT_EQ (tick(), "");
    }

    TEST_F (UpdateNotices, AnEarlierEditorsManualFindIsAnnouncedByANewEditorWithChecksOff)
    {
        session.writeQuietSettings();
        serveVersion ("1.2.0");
        session.makeEditor();
        EXPECT_EQ (checkNowAndTick(), "UPDATE AVAILABLE  V1.2.0  (see ABOUT)");

        session.editor.reset();
        session.makeEditor();
        EXPECT_EQ (tick(), "UPDATE AVAILABLE  V1.2.0  (see ABOUT)");
        EXPECT_EQ (tick(), "");
    }

    TEST_F (UpdateNotices, AfterAnUpToDateAnswerALaterUpdateIsAnnounced)
    {
        session.writeQuietSettings();
        serveVersion (HALVEX_PROJECT_VERSION);
        session.makeEditor();
        EXPECT_EQ (checkNowAndTick(), "UP TO DATE  V" HALVEX_PROJECT_VERSION);

        session.processor->updateChecker.publishResult ("0.5.0", session.server.getBaseUrl() + "/dl", false, true);
        EXPECT_EQ (tick(), "UPDATE AVAILABLE  V0.5.0  (see ABOUT)");
    }
}
