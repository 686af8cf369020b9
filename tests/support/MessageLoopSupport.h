#pragma once

// What GUI tests with a real window need under Xvfb, for the JUCE-side tests and the test host
// alike: a quiet X error handler, one test at a time on the display, and a message pump.

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace juce
{
    // JUCE's own step of its Linux message loop (juce_linux_Messaging.cpp). Tests pump with it:
    // without modal loops there is no public way to run the loop for a while and come back.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace editortest
{
// JUCE 7 installs its X error handler only in JUCE applications; without one, a window put on
// a bare Xvfb (no window manager) ends the test process on a harmless BadAtom. libX11 is the
// library JUCE itself loads at run time, so this handler is the one its display uses.
inline void installQuietXErrorHandler()
{
    static const bool installed = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto* setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            {
                setHandler ([] (void*, void*) { return 0; });
                return true;
            }

        return false;
    }();

    juce::ignoreUnused (installed);
}

// One test at a time on an X display. CTest runs tests in parallel processes under one Xvfb:
// a window that another process raises takes the keyboard focus, which closes an open popup
// menu, and the pointer is shared by all. Held from construction to destruction.
class DisplayClaim
{
public:
    DisplayClaim()
    {
        const auto display = juce::String (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "none");
        const auto path = "/tmp/halvex-test-display-" + display.retainCharacters ("0123456789") + ".lock";
        fd = ::open (path.toRawUTF8(), O_CREAT | O_RDWR, 0666);

        if (fd >= 0)
            ::flock (fd, LOCK_EX);
    }

    ~DisplayClaim()
    {
        if (fd >= 0)
        {
            ::flock (fd, LOCK_UN);
            ::close (fd);
        }
    }

    DisplayClaim (const DisplayClaim&) = delete;
    DisplayClaim& operator= (const DisplayClaim&) = delete;

private:
    int fd = -1;
};

// Runs the message loop until the condition holds or the time is up; true when it held. The
// default time only catches a hang: what a test waits for (a window shown, a menu closed, an
// answer from a thread) takes a fraction of a second under the sanitizers on an idle machine,
// and a machine busy with other work stretches that many times.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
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

// Runs the message loop for a while, for what only arrives asynchronously.
inline void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

// True while a display is available (tests that need one run under xvfb-run).
inline bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

} // namespace editortest
