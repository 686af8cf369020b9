// The save dialog of the preset menu: what it offers, what Save, Cancel, return and escape do,
// the messages, names that are no plain file names, and an editor closed while it is open.
#include "EditorSession.h"
#include "PresetFile.h"

#include <gtest/gtest.h>

using halvex::test::ScopedPresetFolders;

namespace
{
    // SetUp calls `writeQuietSettings` before `makeEditor`, so what it prepares is in place when
    // the editor is built. Each test gets a fresh session.
    class SavePresetDialog : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            session.writeQuietSettings();
            session.makeEditor();
        }

        // These references point into the session and last only while it holds the editor and
        // processor. SaveAfterTheEditorClosedWritesNothing resets the editor, so it must not use
        // `editor()` afterwards.
        HalvexAudioProcessorEditor& editor() { return *session.editor; }
        HalvexAudioProcessor& processor() { return *session.processor; }

        // Saves as the dialog's callback does; returns the message on the screen ("" for none).
        juce::String save (int result, const juce::String& name)
        {
            // Cleared first, so a call that shows nothing returns "" rather than an earlier
            // message.
            editor().scopeDisplay.message = {};
            // In these tests result 1 saves, while 0 and 2 save nothing.
            editor().handleSavePresetResult (result, name);
            return editor().scopeDisplay.message;
        }

        // Lists every file, not only presets, and does not recurse, so stray files in the folder
        // also count.
        juce::Array<juce::File> presetFilesIn (const juce::File& folder) const
        {
            return folder.findChildFiles (juce::File::findFiles, false, "*");
        }

        editortest::EditorSession session;
    };

    TEST_F (SavePresetDialog, ANameBetweenSpacesIsSavedTrimmedAndBecomesCurrent)
    {
        // The message is "SAVED", two spaces, then the name upper-cased after trimming spaces and
        // tabs at both ends.
        EXPECT_EQ (save (1, "  Big Hall \t"), "SAVED  BIG HALL");

        // The file name is the trimmed name plus ".halvexpreset".
        const auto file = session.folders.userFolder().getChildFile ("Big Hall.halvexpreset");
        ASSERT_TRUE (file.existsAsFile());
        // The saved preset becomes current and the modified flag is cleared.
        EXPECT_EQ (processor().presets[(size_t) processor().currentPresetIndex].name, "Big Hall");
        EXPECT_FALSE (processor().isPresetModified());
    }

    TEST_F (SavePresetDialog, BlankNamesAndCancelSaveNothingAndSayNothing)
    {
        const auto before = processor().presets.size();

        EXPECT_EQ (save (1, ""), "");
        EXPECT_EQ (save (1, "   \t "), "");
        EXPECT_EQ (save (0, "Big Hall"), "");
        EXPECT_EQ (save (2, "Big Hall"), "");

        // Nothing is saved, so the user folder is never created.
        EXPECT_FALSE (session.folders.userFolder().exists());
        EXPECT_EQ (processor().presets.size(), before);
    }

    TEST_F (SavePresetDialog, ASecondSaveUnderTheSameNameReplacesTheFile)
    {
        auto* decay = processor().apvts.getParameter ("decay");
        // The value is given in the parameter's own units and mapped to 0..1 for the host call.
        decay->setValueNotifyingHost (decay->convertTo0to1 (4.0f));
        ASSERT_EQ (save (1, "Same"), "SAVED  SAME");
        decay->setValueNotifyingHost (decay->convertTo0to1 (8.0f));
        ASSERT_EQ (save (1, "Same"), "SAVED  SAME");

        // The second save replaces the first: one file remains, and it holds the later decay of 8.
        EXPECT_EQ (presetFilesIn (session.folders.userFolder()).size(), 1);
        const auto stored = halvex::readPresetFile (session.folders.userFolder().getChildFile ("Same.halvexpreset"), true);
        ASSERT_TRUE (stored.has_value());
        EXPECT_NEAR (stored->decay, 8.0f, 0.01f);
    }

    TEST_F (SavePresetDialog, AFailedSaveShowsTheWritersError)
    {
        // A plain file where the user's preset folder would go.
        const auto parent = session.folders.userFolder().getParentDirectory();
        // Writes a plain file called "Presets" in the parent, so a file sits at the user folder's
        // path and creating the folder fails.
        ScopedPresetFolders::writeFile (parent, "Presets", "not a folder");
        const auto before = processor().presets.size();
        // `load()` snapshots the current value for the comparison after the failed save.
        const auto index = processor().currentPresetIndex.load();

        // The message is "SAVE FAILED", two spaces, then the writer's error with the full path.
        // The preset list and current index stay as they were.
        EXPECT_EQ (save (1, "Big Hall"), "SAVE FAILED  Cannot create folder " + session.folders.userFolder().getFullPathName());
        EXPECT_EQ (processor().presets.size(), before);
        EXPECT_EQ (processor().currentPresetIndex, index);
    }

    // Names that are not plain file names: every one saves, into the write folder and nowhere
    // else.
    class SavePresetBadName : public SavePresetDialog,
                              public ::testing::WithParamInterface<juce::String>
    {
    };

    // For each odd name: the message shows it trimmed and upper-cased, exactly one file lands
    // directly in the user folder, and the new current preset keeps the trimmed name unchanged.
    TEST_P (SavePresetBadName, StaysInTheWriteFolder)
    {
        const auto folder = session.folders.userFolder();
        EXPECT_EQ (save (1, GetParam()), "SAVED  " + GetParam().trim().toUpperCase());
        const auto files = presetFilesIn (folder);
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (files[0].getParentDirectory(), folder);
        EXPECT_EQ (processor().presets[(size_t) processor().currentPresetIndex].name, GetParam().trim());

        // No preset file anywhere else in the sandbox, nor where the name points.
        for (const auto& file : session.folders.root.findChildFiles (juce::File::findFiles, true, "*.halvexpreset"))
            EXPECT_EQ (file.getParentDirectory(), folder) << file.getFullPathName();

        // The absolute path the "/tmp/x" name points at must not have been written.
        EXPECT_FALSE (juce::File ("/tmp/x.halvexpreset").exists());
    }

    // Parent traversal, absolute paths, home shortcuts, dot names, reserved punctuation, control
    // characters, and long names built from one-, two- and three-byte UTF-8 sequences.
    INSTANTIATE_TEST_SUITE_P (SavePresetDialog, SavePresetBadName, ::testing::Values (
        juce::String ("../x"), juce::String ("../../../../x"), juce::String ("/tmp/x"), juce::String ("~root"),
        juce::String ("~/x"), juce::String ("."), juce::String (".."), juce::String ("a\\b:c*d?e\"f<g>h|i"),
        juce::String ("line\nbreak\ttab\x01" "bell"), juce::String::repeatedString ("n", 1000),
        juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 300),
        juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 120),
        juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xe6\xbc\xa2")), 128),
        juce::String ("///")));

    //==============================================================================
    // The dialog itself, a window of its own under Xvfb.
    class SavePresetDialogOnScreen : public SavePresetDialog
    {
    protected:
        void SetUp() override
        {
            // Without a display the test is skipped before any editor is made.
            if (! editortest::hasDisplay())
                GTEST_SKIP() << "needs a display (run under xvfb-run)";

            // The display is claimed before the base SetUp, so the editor is created with it in
            // place.
            session.claimDisplay();
            SavePresetDialog::SetUp();
        }

        void TearDown() override
        {
            // Closes any dialog a test left open and waits until it is gone, so no modal window
            // carries over into the next test.
            if (auto* dialog = openDialog())
                dialog->exitModalState (0);

            editortest::pumpUntil ([] { return openDialog() == nullptr; });
        }

        static juce::AlertWindow* openDialog()
        {
            // Null when nothing is modal or the modal component is not an AlertWindow.
            return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        }

        // Opens the dialog from the menu and waits for it.
        juce::AlertWindow& open()
        {
            // Menu result 1 opens the dialog, which appears only after the message loop runs,
            // hence the wait.
            editor().handlePresetMenuResult (1);
            EXPECT_TRUE (editortest::pumpUntil ([] { return openDialog() != nullptr; }));
            return *openDialog();
        }

        static void press (juce::AlertWindow& dialog, int keyCode)
        {
            // Delivered through the Component interface straight to the dialog, with no keyboard
            // focus needed.
            static_cast<juce::Component&> (dialog).keyPressed (juce::KeyPress (keyCode));
        }

        // Opens the dialog, types the name, presses the key and returns the message ("" for none).
        juce::String typeAndPress (const juce::String& name, int keyCode)
        {
            // Cleared first so a cancel returns "" rather than an earlier message.
            editor().scopeDisplay.message = {};
            auto& dialog = open();
            dialog.getTextEditor ("name")->setText (name);
            press (dialog, keyCode);
            EXPECT_TRUE (waitUntilClosed());
            return editor().scopeDisplay.message;
        }

        // Runs the dialog's callback, which arrives asynchronously once the dialog is dismissed.
        static bool waitUntilClosed()
        {
            // Returns whether the dialog closed within `pumpUntil`'s wait.
            return editortest::pumpUntil ([] { return openDialog() == nullptr; });
        }
    };

    TEST_F (SavePresetDialogOnScreen, OffersMyPresetWithSaveAndCancel)
    {
        // Preset 0 is renamed to show that the field's text does not come from that preset's name.
        processor().presets[0].name = "Something Else";
        auto& dialog = open();

        EXPECT_EQ (dialog.getName(), "Save preset");
        EXPECT_FALSE (editor().isParentOf (&dialog)) << "a window of its own";
        EXPECT_TRUE (dialog.isOnDesktop());
        juce::StringArray buttons;
        for (auto* child : dialog.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                buttons.add (button->getButtonText());
        EXPECT_EQ (buttons, juce::StringArray ({ "Save", "Cancel" }));

        auto* field = dialog.getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), "My preset");
        // 0 means the text is shown as typed, not masked.
        EXPECT_EQ (field->getPasswordCharacter(), 0);
        EXPECT_EQ (editor().scopeDisplay.message, "") << "opening the dialog shows nothing";
        EXPECT_TRUE (editortest::savePicture (dialog.createComponentSnapshot (dialog.getLocalBounds()), "save-dialog"));

        // Every opening starts from "My preset" again.
        press (dialog, juce::KeyPress::escapeKey);
        ASSERT_TRUE (waitUntilClosed());
        // Escape closes the dialog, and reopening starts from the default name again.
        EXPECT_EQ (open().getTextEditorContents ("name"), "My preset");
    }

    TEST_F (SavePresetDialogOnScreen, ReturnSavesTheTypedNameAndEscapeCancels)
    {
        EXPECT_EQ (typeAndPress ("  Vocal Plate  ", juce::KeyPress::returnKey), "SAVED  VOCAL PLATE");
        EXPECT_TRUE (session.folders.userFolder().getChildFile ("Vocal Plate.halvexpreset").existsAsFile());

        EXPECT_EQ (typeAndPress ("Other", juce::KeyPress::escapeKey), "");
        EXPECT_FALSE (session.folders.userFolder().getChildFile ("Other.halvexpreset").exists());
    }

    TEST_F (SavePresetDialogOnScreen, SaveAfterTheEditorClosedWritesNothing)
    {
        auto& dialog = open();
        const auto presetsBefore = processor().presets.size();

        session.editor.reset();  // the host closes its window; the dialog stays
        // The dialog outlives the editor and is still the modal component.
        ASSERT_EQ (openDialog(), &dialog);

        press (dialog, juce::KeyPress::returnKey);
        ASSERT_TRUE (waitUntilClosed());

        // The dialog's callback ran with no editor, so no folder was created and the preset list
        // is unchanged.
        EXPECT_FALSE (session.folders.userFolder().exists());
        EXPECT_EQ (processor().presets.size(), presetsBefore);
    }
}
