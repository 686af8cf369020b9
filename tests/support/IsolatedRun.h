#pragma once

// Runs one piece of work in a forked child process with a time limit, so that a case that
// crashes, hangs or trips a sanitizer fails that case alone (and the test goes on with the next)
// instead of taking the whole test program down or stalling it. The child inherits everything
// the parent has built (a loaded plug-in, a processor) and reports through its exit code.
//
// Time on the clock says nothing about cost on a machine that also runs other work: limits on
// it only catch a hang. What a case costs is the processor time its child used, compared with
// a control of the same size measured in the same run (measureCostRatio).

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvex::test
{
struct IsolatedOutcome
{
    enum class Kind { exited, killedBySignal, timedOut, overBudget, notStarted };

    Kind kind = Kind::notStarted;
    int value = 0;  // exit code or signal number
    // Processor time (user and system) the child used until it ended or was stopped.
    std::chrono::microseconds processorTime {};

    bool exitedWith (int code) const { return kind == Kind::exited && value == code; }
};

inline std::ostream& operator<< (std::ostream& out, const IsolatedOutcome& outcome)
{
    switch (outcome.kind)
    {
        case IsolatedOutcome::Kind::exited:         return out << "exited with " << outcome.value;
        case IsolatedOutcome::Kind::killedBySignal: return out << "killed by signal " << outcome.value;
        case IsolatedOutcome::Kind::timedOut:       return out << "still running after the time limit";
        case IsolatedOutcome::Kind::overBudget:     return out << "stopped after using more processor time than allowed";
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

namespace detail
{
    inline std::chrono::microseconds processorTimeOf (const rusage& usage)
    {
        const auto micros = [] (const timeval& t) { return (long long) t.tv_sec * 1000000 + t.tv_usec; };
        return std::chrono::microseconds (micros (usage.ru_utime) + micros (usage.ru_stime));
    }

    // The processor time a running child has used so far; zero when it cannot be read.
    inline std::chrono::microseconds processorTimeSoFar (pid_t child)
    {
        clockid_t clock;
        timespec t {};

        if (clock_getcpuclockid (child, &clock) != 0 || clock_gettime (clock, &t) != 0)
            return {};

        return std::chrono::microseconds ((long long) t.tv_sec * 1000000 + t.tv_nsec / 1000);
    }
}

// Waits for a child from startIsolated to end. Past the time limit on the clock, or once it has
// used more processor time than the budget, it is killed.
inline IsolatedOutcome awaitIsolated (pid_t child, std::chrono::milliseconds limit,
                                      std::chrono::microseconds processorBudget = std::chrono::microseconds::max())
{
    if (child < 0)
        return {};

    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto stop = [child] (IsolatedOutcome::Kind kind)
    {
        int status = 0;
        rusage usage {};
        kill (child, SIGKILL);
        wait4 (child, &status, 0, &usage);
        return IsolatedOutcome { kind, 0, detail::processorTimeOf (usage) };
    };

    for (;;)
    {
        int status = 0;
        rusage usage {};
        const auto done = wait4 (child, &status, WNOHANG, &usage);

        if (done == child)
        {
            if (WIFEXITED (status))
                return { IsolatedOutcome::Kind::exited, WEXITSTATUS (status), detail::processorTimeOf (usage) };
            return { IsolatedOutcome::Kind::killedBySignal, WIFSIGNALED (status) ? WTERMSIG (status) : 0,
                     detail::processorTimeOf (usage) };
        }

        if (done < 0 || std::chrono::steady_clock::now() > deadline)
            return stop (IsolatedOutcome::Kind::timedOut);

        if (processorBudget != std::chrono::microseconds::max() && detail::processorTimeSoFar (child) > processorBudget)
            return stop (IsolatedOutcome::Kind::overBudget);

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

// The limits that only catch a hang. A case run this way uses a few seconds of processor time at
// most under the sanitizers (a hostile document well under one): a loop without end passes the
// processor-time limit, a wait without end the one on the clock. Processor time hardly grows on a
// machine busy with other work while time on the clock grows many times, so that one is longer.
constexpr std::chrono::microseconds hangProcessorLimit = std::chrono::seconds (30);
constexpr std::chrono::milliseconds hangLimit = std::chrono::seconds (180);

inline IsolatedOutcome runIsolated (const std::function<int()>& work, std::chrono::milliseconds limit = hangLimit)
{
    return awaitIsolated (startIsolated (work), limit, hangProcessorLimit);
}

// The processor time of a subject over that of a control that does as much work in the way that
// costs least, each run in a child. Processor time hardly grows when other work holds the
// machine, as time on the clock does; what is left (a busy sibling hyperthread, caches shared
// with other work) is met by measuring a second pair when the first is over the bound, and
// keeping the lower ratio. The subject is stopped once it has used more than bound times the
// control's time, so one that costs far more fails in that time, not in its own. A control
// below the floor counts as the floor, so that two tiny times do not decide.
struct CostRatio
{
    IsolatedOutcome control, subject;
    double ratio = std::numeric_limits<double>::infinity();
};

inline std::ostream& operator<< (std::ostream& out, const CostRatio& cost)
{
    return out << (cost.subject.kind == IsolatedOutcome::Kind::overBudget ? "more than " : "") << cost.ratio
               << " times the control's processor time (" << cost.subject.processorTime.count() / 1000 << " ms against "
               << cost.control.processorTime.count() / 1000 << " ms)";
}

inline CostRatio measureCostRatio (const std::function<int()>& control, const std::function<int()>& subject, double bound,
                                   std::chrono::milliseconds limit = hangLimit)
{
    constexpr std::chrono::microseconds floor = std::chrono::milliseconds (20);
    CostRatio best;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        CostRatio pair;
        pair.control = runIsolated (control, limit);

        if (pair.control.kind != IsolatedOutcome::Kind::exited)
            return pair;

        const auto base = std::max (pair.control.processorTime, floor);
        pair.subject = awaitIsolated (startIsolated (subject), limit,
                                      std::chrono::microseconds ((long long) ((double) base.count() * bound)));
        pair.ratio = (double) pair.subject.processorTime.count() / (double) base.count();

        if (attempt == 0 || pair.ratio < best.ratio)
            best = pair;

        // Only a cost over the bound is measured again; a crash or a hang is the result.
        const auto overBound = pair.subject.kind == IsolatedOutcome::Kind::overBudget
                            || (pair.subject.kind == IsolatedOutcome::Kind::exited && pair.ratio > bound);
        if (! overBound)
            break;
    }

    return best;
}
}
