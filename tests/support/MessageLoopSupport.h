#pragma once

// Driving JUCE's message loop and real windows from a test process (plug-in builds have no modal
// loops, so runDispatchLoopUntil is not there).

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace juce
{
// JUCE's own dispatch step, the one its message loop runs.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace halvex::test
{

/** Runs the message loop for a while: timers, async updates and window events are delivered. */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** True when there is a screen to put windows on (under xvfb-run). */
inline bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** JUCE 7 installs its X error handler only in JUCE applications; a test that puts a window on a
    bare Xvfb (no window manager) would otherwise die on the first harmless X error. */
inline void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto* setHandler = (SetHandler) dlsym (x11, "XSetErrorHandler"))
            setHandler ([] (void*, void*) { return 0; });
}

/** Takes the X display for this process alone, until the process ends. CTest runs each test in a
    process of its own, in parallel, under one Xvfb: the pointer is shared by all of them, and a
    window that one raises takes the keyboard focus, which closes another's open popup menu. Every
    test that puts a window on screen calls this first; later calls do nothing. */
inline void holdDisplay()
{
    static const int lockFile = []
    {
        const auto* display = std::getenv ("DISPLAY");
        const auto path = "/tmp/halvex-test-display-" + juce::String (display != nullptr ? display : "").retainCharacters ("0123456789") + ".lock";
        const int fd = ::open (path.toRawUTF8(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);

        if (fd >= 0)
            ::flock (fd, LOCK_EX);  // released by the system when the process ends

        return fd;
    }();

    juce::ignoreUnused (lockFile);
}

} // namespace halvex::test
