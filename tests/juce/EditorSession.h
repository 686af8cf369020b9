#pragma once

// A processor and its editor over throw-away application-data folders, with the update check
// pointed at a server on 127.0.0.1, for the tests of the editor's tick, the preset menu and the
// save dialog; and waiting on the message loop for what arrives asynchronously.

#include "EditorTestSupport.h"
#include "LocalHttpServer.h"
#include "PresetTestFolders.h"

#include <functional>
#include <memory>

namespace editortest
{
// Runs the message loop until the condition holds or the time is up; true when it held.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}

        if (condition())
            return true;

        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (2);
    }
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

    // Puts the editor into a window of its own and waits until it shows.
    void showOnScreen()
    {
        editortest::showOnScreen (*editor);
        pumpUntil ([this] { return editor->isShowing(); });
    }

    // Moves the pointer to a point of the editor and waits until JUCE has seen it there.
    bool movePointerTo (juce::Point<int> editorPoint)
    {
        editortest::movePointerTo (*editor, editorPoint);

        return pumpUntil ([this, editorPoint]
        {
            const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
            return editor->getMouseXYRelative() == editorPoint
                && mouse.getComponentUnderMouse() == editor->getComponentAt (editorPoint);
        });
    }

    // Waits for the update thread to finish a check it was asked for.
    bool waitForCheck (int previousSequence, int timeoutMs = 10000)
    {
        auto& checker = processor->updateChecker;
        return pumpUntil ([&] { return checker.getResult().resultSequence != previousSequence && ! checker.isThreadRunning(); },
                          timeoutMs);
    }

    halvex::test::ScopedPresetFolders folders;
    LocalHttpServer server;
    std::unique_ptr<HalvexAudioProcessor> processor;
    std::unique_ptr<HalvexAudioProcessorEditor> editor;
};
}
