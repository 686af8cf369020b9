// The preset menu behind the PRESET keys: its items by folder state, what each choice does and
// says, and that a late choice never reaches a closed editor.
#include "EditorSession.h"
#include "ShellLauncher.h"

#include <gtest/gtest.h>

#include <vector>

using halvex::test::ScopedPresetFolders;
using halvex::test::liveValue;

namespace
{
    // Ids that handlePresetMenuResult acts on. The numbers are not the menu order: expectedRows
    // puts the installed folder item (4) before Reload (3).
    enum : int { saveItem = 1, openFolderItem = 2, reloadItem = 3, openInstalledItem = 4, autoCheckItem = 5, checkNowItem = 6 };

    // One row of a menu as the user sees it; a separator is id 0 with the text "---".
    struct MenuRow
    {
        int id;
        juce::String text;
        bool ticked;

        // Compares all three fields, so EXPECT_EQ on two row vectors fails on any difference in
        // id, text or tick.
        bool operator== (const MenuRow& other) const { return id == other.id && text == other.text && ticked == other.ticked; }
    };

    // gtest finds this through argument-dependent lookup and uses it to print each row when two
    // row lists differ, instead of raw bytes.
    void PrintTo (const MenuRow& row, std::ostream* os) { *os << row.id << " \"" << row.text << "\"" << (row.ticked ? " ticked" : ""); }

    // Walks the menu's top-level items in order. Each separator becomes { 0, "---", false }, so
    // separators compare like other rows. Every other item must be enabled: a disabled item fails
    // the test but is still recorded.
    std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuRow> rows;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            EXPECT_TRUE (item.isSeparator || item.isEnabled) << item.text;
            rows.push_back (item.isSeparator ? MenuRow { 0, "---", false } : MenuRow { item.itemID, item.text, item.isTicked });
        }

        return rows;
    }

    // Builds the rows the menu should show. For example, (true, false) gives 1, 2, 4, 3, ---, 5, 6
    // with nothing ticked, and (false, true) gives the same six rows without 4, with 5 ticked.
    std::vector<MenuRow> expectedRows (bool installedFolderItem, bool automaticTicked)
    {
        std::vector<MenuRow> rows { { 1, "Save current settings as preset...", false }, { 2, "Open presets folder", false } };

        if (installedFolderItem)
            rows.push_back ({ 4, "Open installed presets folder", false });

        rows.insert (rows.end(), { { 3, "Reload presets", false }, { 0, "---", false },
                                   { 5, "Check for new versions automatically", automaticTicked },
                                   { 6, "Check for new version now", false } });
        return rows;
    }

    // Sets a parameter in its plain units, converted to the 0..1 range through the parameter's own
    // range, and notifies the host as a knob move would. The id must name a parameter in apvts.
    void setLiveValue (HalvexAudioProcessor& p, const char* id, float value)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Each test arranges the preset folders and settings first and only then calls
    // session.makeEditor, so the editor starts from that state.
    class PresetMenu : public ::testing::Test
    {
    protected:
        // Written before any editor exists. Test 605 shows these settings leave automatic checks
        // off.
        void SetUp() override { session.writeQuietSettings(); }

        HalvexAudioProcessorEditor& editor() { return *session.editor; }
        HalvexAudioProcessor& processor() { return *session.processor; }
        const ScopedPresetFolders& folders() const { return session.folders; }

        // Chooses an item; returns the message it put on the screen ("" for none).
        juce::String choose (int id)
        {
            // Cleared first, so an empty result means this choice showed no message, not that an
            // earlier one was left over.
            editor().scopeDisplay.message = {};
            editor().handlePresetMenuResult (id);
            return editor().scopeDisplay.message;
        }

        // Files the shell launcher was asked to reveal, in order.
        std::vector<juce::File> revealed;
        // Declared after revealed, which its lambda writes to, and before session. So it is in
        // place for the editor's whole life and is removed only after the session is destroyed.
        // Opening any web address fails the test.
        halvex::platform::ScopedShellLauncher shell { { [this] (const juce::File& f) { revealed.push_back (f); },
                                                        [] (const juce::String&) { FAIL() << "no web address is opened"; } } };
        editortest::EditorSession session;
    };

    //==============================================================================
    enum class SharedFolder { missing, writable, readOnly };

    // One shared-folder state and what the menu should do in it.
    struct FolderCase
    {
        const char* name;
        SharedFolder shared;
        bool installedItem;
        bool openFolderShowsShared;
    };

    class PresetMenuByFolder : public PresetMenu,
                               public ::testing::WithParamInterface<FolderCase>
    {
    protected:
        // Runs before makeEditor in each test. Missing leaves the folder absent, writable creates
        // it, and readOnly creates it and then takes away write access.
        void prepareSharedFolder()
        {
            if (GetParam().shared != SharedFolder::missing)
                folders().sharedFolder().createDirectory();

            if (GetParam().shared == SharedFolder::readOnly)
                folders().makeSharedFolderUnwritable();
        }
    };

    // The installed folder item (4) appears only in the read-only case, where new presets go to
    // the user's folder.
    TEST_P (PresetMenuByFolder, ShowsTheInstalledFolderItemOnlyBesideASeparateWriteFolder)
    {
        prepareSharedFolder();
        session.makeEditor();

        EXPECT_EQ (rowsOf (editor().buildPresetMenu()), expectedRows (GetParam().installedItem, false));
        EXPECT_FALSE (folders().sharedFolder().getChildFile (".halvex_write_test").existsAsFile())
            << "the write probe leaves nothing behind";
    }

    // With a writable shared folder the shared folder is revealed; otherwise the user's folder is.
    // The choice creates the folder if needed, shows no message and reveals exactly once.
    TEST_P (PresetMenuByFolder, OpenPresetsFolderRevealsTheWriteFolderCreatingIt)
    {
        prepareSharedFolder();
        session.makeEditor();
        const auto expected = GetParam().openFolderShowsShared ? folders().sharedFolder() : folders().userFolder();

        EXPECT_EQ (choose (openFolderItem), "");
        ASSERT_EQ (revealed.size(), 1u);
        EXPECT_EQ (revealed[0], expected);
        EXPECT_TRUE (expected.isDirectory());
    }

    // The lambda turns each case's name into the test name suffix.
    INSTANTIATE_TEST_SUITE_P (PresetMenu, PresetMenuByFolder, ::testing::Values (
        FolderCase { "SharedFolderMissing", SharedFolder::missing, false, false },
        FolderCase { "SharedFolderWritable", SharedFolder::writable, false, true },
        FolderCase { "SharedFolderReadOnly", SharedFolder::readOnly, true, false }),
        [] (const auto& info) { return std::string (info.param.name); });

    // The shared folder is read-only, so the installed item exists and the shared folder is
    // revealed directly.
    TEST_F (PresetMenu, OpenInstalledPresetsFolderRevealsTheSharedFolderWhileItExists)
    {
        folders().sharedFolder().createDirectory();
        folders().makeSharedFolderUnwritable();
        session.makeEditor();

        EXPECT_EQ (choose (openInstalledItem), "");
        ASSERT_EQ (revealed.size(), 1u);
        EXPECT_EQ (revealed[0], folders().sharedFolder());

        // Gone since the menu opened: nothing is shown and nothing is created.
        folders().sharedFolder().deleteRecursively();
        EXPECT_EQ (choose (openInstalledItem), "");
        EXPECT_EQ (revealed.size(), 1u);
        EXPECT_FALSE (folders().sharedFolder().exists());
    }

    // The plain file blocks the folder from being created, so the choice reveals nothing and shows
    // no message.
    TEST_F (PresetMenu, AWriteFolderThatCannotBeCreatedIsNeitherRevealedNorReported)
    {
        // A plain file where the user's preset folder would go.
        ScopedPresetFolders::writeFile (folders().userFolder().getParentDirectory(), "Presets", "not a folder");
        session.makeEditor();

        EXPECT_EQ (choose (openFolderItem), "");
        EXPECT_TRUE (revealed.empty());
    }

    // JUCE returns 0 when a menu closes without a choice. -1, 7 and 1000 lie outside the ids. None
    // of them may open a modal window or start a manual check.
    TEST_F (PresetMenu, NoChoiceAndUnknownIdsDoNothing)
    {
        session.makeEditor();

        for (int id : { 0, -1, 7, 1000 })
            EXPECT_EQ (choose (id), "") << id;

        EXPECT_TRUE (revealed.empty());
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_FALSE (editor().awaitingManualCheck);
    }

    //==============================================================================
    TEST_F (PresetMenu, AutomaticCheckItemIsTickedWhileOnAndChoosingItFlipsAndWritesTheSetting)
    {
        // Automatic checks start on here, so the first choice switches them off.
        session.writeSettings ("{\"checkForUpdates\": true, \"lastCheck\": " + juce::String (juce::Time::currentTimeMillis()) + "}");
        session.makeEditor();
        auto& checker = processor().updateChecker;

        EXPECT_EQ (rowsOf (editor().buildPresetMenu()), expectedRows (false, true));

        // The message has two spaces before OFF and ON.
        EXPECT_EQ (choose (autoCheckItem), "UPDATE CHECK  OFF");
        EXPECT_FALSE (checker.checkForUpdates.load());
        // Read straight from disk right after the choice, so the setting must already be written,
        // not only held in memory.
        EXPECT_EQ (juce::JSON::parse (session.settingsFile())["checkForUpdates"], juce::var (false)) << "written at once";
        EXPECT_EQ (rowsOf (editor().buildPresetMenu()), expectedRows (false, false));

        EXPECT_EQ (choose (autoCheckItem), "UPDATE CHECK  ON");
        EXPECT_TRUE (checker.checkForUpdates.load());
        EXPECT_EQ (juce::JSON::parse (session.settingsFile())["checkForUpdates"], juce::var (true));
        // Turning automatic checks on must not start a check thread.
        EXPECT_FALSE (checker.isThreadRunning()) << "switching on starts no check";
    }

    // Quiet settings start with checks off, so the single choice here switches them on.
    TEST_F (PresetMenu, ASettingsFileThatCannotBeWrittenKeepsTheSwitchInMemory)
    {
        session.makeEditor();
        auto& checker = processor().updateChecker;
        ASSERT_FALSE (checker.checkForUpdates.load());

        // A folder where the settings file should be.
        const auto file = session.settingsFile();
        // Replaces the settings file with a folder that has content, so writing the settings file
        // cannot succeed.
        file.deleteFile();
        file.getChildFile ("blocker").createDirectory();

        EXPECT_EQ (choose (autoCheckItem), "UPDATE CHECK  ON");
        EXPECT_TRUE (checker.checkForUpdates.load());
        EXPECT_TRUE (file.isDirectory());
        EXPECT_EQ (rowsOf (editor().buildPresetMenu()), expectedRows (false, true));
    }

    //==============================================================================
    TEST_F (PresetMenu, ReloadLoadsTheEditedFileOfTheCurrentPreset)
    {
        const auto file = ScopedPresetFolders::writePreset (folders().userFolder(), "Hall.halvexpreset", R"(name="Hall" decay="3")");
        ScopedPresetFolders::writePreset (folders().userFolder(), "Room.halvexpreset", R"(name="Room" decay="1")");
        session.makeEditor();
        // Index 0 is Hall, since Hall sorts before Room.
        processor().loadPreset (0);
        // Changes the live value only; the preset file still says 3.
        setLiveValue (processor(), "decay", 12.0f);  // unsaved knob change

        // Hall is rewritten on disk, and Big is added, which sorts before Hall.
        ScopedPresetFolders::writePreset (folders().userFolder(), "Hall.halvexpreset", R"(name="Hall" decay="5" mode="PLATE")");
        ScopedPresetFolders::writePreset (folders().userFolder(), "Big.halvexpreset", R"(name="Big" decay="9")");

        // Three files give "(3)". The list is now Big, Hall, Room, so the current preset, found
        // again by name, is at index 1. Its new values are loaded: decay 5, and mode "PLATE" reads
        // as 2.
        EXPECT_EQ (choose (reloadItem), "PRESETS RELOADED  (3)");
        EXPECT_EQ (processor().presets[(size_t) processor().currentPresetIndex].name, "Hall");
        EXPECT_EQ (processor().currentPresetIndex, 1) << "after Big";
        EXPECT_NEAR (liveValue (processor(), "decay"), 5.0f, 0.01f);
        EXPECT_EQ (liveValue (processor(), "mode"), 2.0f);
        EXPECT_FALSE (processor().isPresetModified());
        // file is kept only by this call; nothing else uses it.
        juce::ignoreUnused (file);
    }

    // B, at index 1, is loaded and then its decay is moved to 7.5.
    TEST_F (PresetMenu, ReloadAfterTheCurrentFileWasRemovedKeepsIndexAndValues)
    {
        ScopedPresetFolders::writePreset (folders().userFolder(), "A.halvexpreset", R"(name="A" decay="2")");
        const auto b = ScopedPresetFolders::writePreset (folders().userFolder(), "B.halvexpreset", R"(name="B" decay="4")");
        ScopedPresetFolders::writePreset (folders().userFolder(), "C.halvexpreset", R"(name="C" decay="6")");
        session.makeEditor();
        processor().loadPreset (1);
        setLiveValue (processor(), "decay", 7.5f);

        b.deleteFile();

        // With B gone, the reloaded list is A, C. The index stays 1, and the live decay keeps 7.5
        // rather than taking C's 6, so nothing new is loaded.
        EXPECT_EQ (choose (reloadItem), "PRESETS RELOADED  (2)");
        EXPECT_EQ (processor().currentPresetIndex, 1);
        EXPECT_NEAR (liveValue (processor(), "decay"), 7.5f, 0.01f);
    }

    // With no preset files the list holds only Init. Reloading sets Init's values again, undoing
    // the decay of 20.
    TEST_F (PresetMenu, ReloadWithNoPresetFilesLeavesInitAndSetsItAgain)
    {
        session.makeEditor();
        ASSERT_EQ (processor().presets.size(), 1u);
        setLiveValue (processor(), "decay", 20.0f);

        EXPECT_EQ (choose (reloadItem), "PRESETS RELOADED  (1)");
        EXPECT_EQ (processor().presets[0].name, "Init");
        EXPECT_EQ (processor().currentPresetIndex, 0);
        EXPECT_NEAR (liveValue (processor(), "decay"), processor().presets[0].decay, 0.01f);
    }

    TEST_F (PresetMenu, ReloadAfterSavingUnderAnInstalledNameLoadsTheInstalledPreset)
    {
        // Makes the save at 678 go to the user's folder. The list then holds shared Hall at index
        // 0 and user Hall at index 1.
        ScopedPresetFolders::writePreset (folders().sharedFolder(), "Hall.halvexpreset", R"(name="Hall" decay="3")");
        folders().makeSharedFolderUnwritable();  // new presets go to the user's folder
        session.makeEditor();
        setLiveValue (processor(), "decay", 9.0f);

        editor().handleSavePresetResult (1, "Hall");
        ASSERT_EQ (processor().presets.size(), 2u);
        EXPECT_EQ (processor().currentPresetIndex, 1) << "the one just written";
        EXPECT_TRUE (processor().presets[1].isUser);

        EXPECT_EQ (choose (reloadItem), "PRESETS RELOADED  (2)");
        // Reload looks the current preset up by name, and the first match is the shared one at
        // index 0, whose decay of 3 replaces the saved 9.
        EXPECT_EQ (processor().currentPresetIndex, 0) << "the first preset of that name";
        EXPECT_NEAR (liveValue (processor(), "decay"), 3.0f, 0.01f);
    }

    //==============================================================================
    TEST_F (PresetMenu, CheckNowNotesTheSequenceStartsTheThreadAndSaysSo)
    {
        // Both held open. A held request gives up after the checker's stall time, which a loaded
        // machine can pass while this runs, and the check then asks the second address: only a
        // restart asks the first one again.
        session.server.setResponse ("/plugins/halvex/version.json", { 200, {}, true });
        // Both addresses hold the request open, so the check stays running while the test goes on.
        session.server.setResponse ("/halvex/version.json", { 200, {}, true });
        session.makeEditor();
        auto& checker = processor().updateChecker;
        // Records an earlier result saying the plugin is up to date.
        checker.publishResult (HALVEX_PROJECT_VERSION, {}, false, true);  // an earlier answer: up to date

        // The first manual check gets sequence number 1.
        EXPECT_EQ (choose (checkNowItem), "CHECKING FOR UPDATES...");
        EXPECT_TRUE (editor().awaitingManualCheck);
        EXPECT_EQ (editor().manualCheckSequence, 1);
        EXPECT_TRUE (checker.isThreadRunning()) << "the manual check runs with automatic checks off";
        // Waits up to 10 seconds for the first request to reach the server.
        ASSERT_TRUE (session.server.waitForRequests (1, 10000));

        // Asked again while it runs: not restarted.
        EXPECT_EQ (choose (checkNowItem), "CHECKING FOR UPDATES...");
        // Gives a second request 200 ms to appear. The count staying at 1 shows that the second
        // choice did not start another check.
        editortest::pumpFor (200);
        EXPECT_EQ (session.server.getRequestCount ("/plugins/halvex/version.json"), 1);
    }

    //==============================================================================
    // The real menu, opened as a right click on either PRESET key opens it.
    class PresetMenuOnScreen : public PresetMenu
    {
    protected:
        // Skips without a display. Otherwise it writes the settings through the base SetUp, then
        // builds the editor and puts it on screen, so the menu has a window to open from.
        void SetUp() override
        {
            if (! editortest::hasDisplay())
                GTEST_SKIP() << "needs a display (run under xvfb-run)";

            PresetMenu::SetUp();
            session.makeEditor();
            session.showOnScreen();
        }

        // Closes any menu still open and runs the message loop for 50 ms so the closing is handled
        // before the session and editor are destroyed.
        void TearDown() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            editortest::pumpFor (50);
        }

        // A JUCE menu is a modal component named "menu". Any other modal component, or none, gives
        // nullptr.
        static juce::Component* openMenuWindow()
        {
            auto* modal = juce::Component::getCurrentlyModalComponent();
            return modal != nullptr && modal->getName() == "menu" ? modal : nullptr;
        }

        // Opens the menu and waits for it. JUCE closes a menu at once while another program's
        // window has the keyboard focus (the standalone program's tests run on the same display
        // without taking it in turns), so the editor's window takes the focus first, and the menu
        // is opened again when it was closed all the same.
        bool openMenuBy (const std::function<void()>& opener)
        {
            // At most five tries, each waiting up to 10 seconds for the menu to appear.
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                if (auto* peer = editor().getPeer())
                    peer->grabFocus();

                opener();

                if (editortest::pumpUntil ([] { return openMenuWindow() != nullptr; }, 10000))
                    return true;
            }

            return false;
        }

        // Ends the open menu with a choice, as clicking the item does.
        static void pick (juce::Component& menuWindow, int id)
        {
            // Ending the modal state with an id hands that id to the menu's callback, as clicking
            // the item would.
            menuWindow.exitModalState (id);
        }
    };

    // onRightClick must be set on both keys. Each menu is dismissed and the test waits until it is
    // gone before trying the next key.
    TEST_F (PresetMenuOnScreen, ARightClickOnEitherPresetKeyOpensTheMenu)
    {
        for (auto* key : { &editor().presetPrevKey, &editor().presetNextKey })
        {
            ASSERT_TRUE (key->onRightClick);
            ASSERT_TRUE (openMenuBy (key->onRightClick));
            juce::PopupMenu::dismissAllActiveMenus();
            ASSERT_TRUE (editortest::pumpUntil ([] { return openMenuWindow() == nullptr; }));
        }

        EXPECT_TRUE (revealed.empty());
        EXPECT_EQ (editor().scopeDisplay.message, "") << "a menu closed without a choice does nothing";
    }

    // The choice reaches the editor through the message loop, so the test waits for the message.
    // Checks start off, so choosing the item switches them on.
    TEST_F (PresetMenuOnScreen, AChoiceInTheOpenMenuReachesTheEditor)
    {
        ASSERT_TRUE (openMenuBy ([this] { editor().showPresetMenu(); }));

        pick (*openMenuWindow(), autoCheckItem);
        ASSERT_TRUE (editortest::pumpUntil ([this] { return editor().scopeDisplay.message.isNotEmpty(); }));
        EXPECT_EQ (editor().scopeDisplay.message, "UPDATE CHECK  ON");
    }

    // A read-only shared folder and checks switched on give the fullest menu: all seven rows, with
    // item 5 ticked.
    TEST_F (PresetMenuOnScreen, ReferencePictureOfTheFullMenu)
    {
        folders().sharedFolder().createDirectory();
        folders().makeSharedFolderUnwritable();
        processor().updateChecker.checkForUpdates = true;

        ASSERT_TRUE (openMenuBy ([this] { editor().showPresetMenu(); }));

        auto* menu = openMenuWindow();
        ASSERT_NE (menu, nullptr);
        EXPECT_TRUE (editortest::savePicture (menu->createComponentSnapshot (menu->getLocalBounds()), "preset-menu"));
    }

    // The menu outlives the editor here. Choosing Check Now after the editor is gone must start no
    // thread and send no request.
    TEST_F (PresetMenuOnScreen, AChoiceAfterTheEditorClosedDoesNothing)
    {
        ASSERT_TRUE (openMenuBy ([this] { editor().showPresetMenu(); }));

        session.editor.reset();  // the host closes the window; the menu stays open

        auto* menu = openMenuWindow();
        ASSERT_NE (menu, nullptr);
        pick (*menu, checkNowItem);
        ASSERT_TRUE (editortest::pumpUntil ([] { return openMenuWindow() == nullptr; }));
        editortest::pumpFor (100);

        EXPECT_FALSE (processor().updateChecker.isThreadRunning());
        EXPECT_EQ (session.server.getTotalRequestCount(), 0);
    }
}
