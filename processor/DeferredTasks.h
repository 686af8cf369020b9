#pragma once

#include <chrono>
#include <functional>

namespace halvex::platform
{
    // Work that must not hold up the thread that asks for it (a save that waits for another
    // program's lock) runs here, on one thread per process, one task after another. The thread
    // starts with the first task and ends when none is left. Each task bounds its own time: when
    // the code is unloaded or the program exits, the tasks still queued are run to their end and
    // the thread is joined, so it never outlives the code it runs.
    class DeferredTasks
    {
    public:
        static void post (std::function<void()> task);

        // Waits until no task is left and the thread has ended; false when that took longer
        // than the limit. A process forks safely only then.
        static bool waitUntilIdle (std::chrono::milliseconds limit);
    };
}
