#pragma once

// Runs one piece of work in a forked child process with a time limit, so that a case that
// crashes, hangs or trips a sanitizer fails that case alone (and the test goes on with the next)
// instead of taking the whole test program down or stalling it. The child inherits everything
// the parent has built (a loaded plug-in, a processor) and reports through its exit code.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvex::test
{
struct IsolatedOutcome
{
    enum class Kind { exited, killedBySignal, timedOut, notStarted };

    Kind kind = Kind::notStarted;
    int value = 0;  // exit code or signal number

    bool exitedWith (int code) const { return kind == Kind::exited && value == code; }
};

inline std::ostream& operator<< (std::ostream& out, const IsolatedOutcome& outcome)
{
    switch (outcome.kind)
    {
        case IsolatedOutcome::Kind::exited:         return out << "exited with " << outcome.value;
        case IsolatedOutcome::Kind::killedBySignal: return out << "killed by signal " << outcome.value;
        case IsolatedOutcome::Kind::timedOut:       return out << "still running after the time limit";
        case IsolatedOutcome::Kind::notStarted:     return out << "could not be started";
    }
    return out;
}

// Starts the work in a forked child and returns at once: the child's process id, or -1 when
// no child could be started. The child runs the work, then leaves with its result as exit code.
inline pid_t startIsolated (const std::function<int()>& work)
{
    std::fflush (nullptr);
    const auto child = fork();

    if (child == 0)
    {
        int code = 100;
        try
        {
            code = work();
        }
        catch (...)
        {
            code = 101;
        }
        // Straight out: no static destructors, atexit handlers or leak check of the copied parent.
        std::fflush (nullptr);
        _exit (code);
    }

    return child < 0 ? -1 : child;
}

// Waits for a child from startIsolated to end; past the time limit it is killed.
inline IsolatedOutcome awaitIsolated (pid_t child, std::chrono::milliseconds limit)
{
    if (child < 0)
        return {};

    const auto deadline = std::chrono::steady_clock::now() + limit;

    for (;;)
    {
        int status = 0;
        const auto done = waitpid (child, &status, WNOHANG);

        if (done == child)
        {
            if (WIFEXITED (status))
                return { IsolatedOutcome::Kind::exited, WEXITSTATUS (status) };
            return { IsolatedOutcome::Kind::killedBySignal, WIFSIGNALED (status) ? WTERMSIG (status) : 0 };
        }

        if (done < 0 || std::chrono::steady_clock::now() > deadline)
        {
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            return { IsolatedOutcome::Kind::timedOut, 0 };
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

// Time limits are generous: a case that finishes takes milliseconds, also under the sanitizers.
inline IsolatedOutcome runIsolated (const std::function<int()>& work,
                                    std::chrono::milliseconds limit = std::chrono::seconds (10))
{
    return awaitIsolated (startIsolated (work), limit);
}
}
