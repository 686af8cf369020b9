#pragma once

// A processor and its editor over throw-away application-data folders, with the update check
// pointed at a server on 127.0.0.1, and a pointer that really moves for tests with a real window
// (the display claim, the X error handler and the message pump are in MessageLoopSupport.h).

#include "HalvexAudioProcessor.h"
#include "HalvexAudioProcessorEditor.h"
#include "LocalHttpServer.h"
#include "MessageLoopSupport.h"
#include "PresetTestFolders.h"
#include "TestPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace editortest
{
// Writes a picture for reviewers as test-output/menu/<name>.png in the build folder.
inline bool savePicture (const juce::Image& image, const juce::String& name)
{
    return halvex::test::writePicture (image, "menu", name);
}

// Fresh preset and settings folders, a local version server and a processor asking it. The
// editor is made on demand, after the test has prepared the folders and the settings file.
class EditorSession
{
public:
    EditorSession() = default;

    ~EditorSession()
    {
        editor.reset();
        processor.reset();
    }

    // Written before the processor exists; with automatic checks off nothing is asked at once.
    void writeSettings (const juce::String& json) const
    {
        halvex::test::ScopedPresetFolders::writeFile (settingsFile().getParentDirectory(), "settings.json", json);
    }

    void writeQuietSettings() const { writeSettings ("{\"checkForUpdates\": false}"); }

    juce::File settingsFile() const
    {
        return folders.userAppData().getChildFile ("QUILLAX").getChildFile ("Halvex").getChildFile ("settings.json");
    }

    HalvexAudioProcessor& makeProcessor()
    {
        processor = std::make_unique<HalvexAudioProcessor> (UpdateSiteAddresses::forSite (server.getBaseUrl(), {}));
        return *processor;
    }

    // The processor (made first when there is none yet) and a new editor for it. The editor's
    // own timer is stopped: the tests call its tick by hand, and a real tick while they pump the
    // message loop would take an answer or restart a dwell behind their back.
    HalvexAudioProcessorEditor& makeEditor()
    {
        if (processor == nullptr)
            makeProcessor();

        editor = std::make_unique<HalvexAudioProcessorEditor> (*processor);
        editor->stopTimer();
        return *editor;
    }

    // Takes the display for this test alone; for tests that put windows on the screen.
    void claimDisplay()
    {
        if (displayClaim == nullptr)
            displayClaim = std::make_unique<DisplayClaim>();

        installQuietXErrorHandler();
    }

    // Puts the editor into a window of its own at a fixed place on the screen.
    void showOnScreen()
    {
        claimDisplay();
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpUntil ([this] { return editor->isShowing(); });
    }

    // Moves the real pointer to a point of the editor and waits until JUCE has seen it there.
    // The X server's motion event can sit unread in Xlib's queue (JUCE reads X events only when
    // its connection has new data), so the move is also handed to the window as the event
    // JUCE would have made of it.
    bool movePointerTo (juce::Point<int> editorPoint)
    {
        juce::Desktop::setMousePosition (editor->localPointToGlobal (editorPoint));

        if (auto* peer = editor->getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, editorPoint.toFloat(),
                                    juce::ModifierKeys::getCurrentModifiers(), juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());

        return pumpUntil ([this, editorPoint]
        {
            const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
            return editor->getMouseXYRelative() == editorPoint
                && mouse.getComponentUnderMouse() == editor->getComponentAt (editorPoint);
        });
    }

    // Waits for the update thread to finish a check it was asked for.
    bool waitForCheck (int previousSequence, int timeoutMs = 30000)
    {
        auto& checker = processor->updateChecker;
        return pumpUntil ([&] { return checker.getResult().resultSequence != previousSequence && ! checker.isThreadRunning(); },
                          timeoutMs);
    }

    std::unique_ptr<DisplayClaim> displayClaim;  // released last
    halvex::test::ScopedPresetFolders folders;
    LocalHttpServer server;
    std::unique_ptr<HalvexAudioProcessor> processor;
    std::unique_ptr<HalvexAudioProcessorEditor> editor;
};
}
