#include "DetachedProcess.h"

#if ! JUCE_WINDOWS
 #include <algorithm>
 #include <cerrno>
 #include <climits>
 #include <csignal>
 #include <cstdlib>
 #include <string>
 #include <vector>

 #include <pthread.h>
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace halvex::platform
{
#if ! JUCE_WINDOWS
namespace
{
    int highestPossibleFileDescriptor()
    {
        rlimit limit {};

        if (getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
            return static_cast<int> (std::min<rlim_t> (limit.rlim_cur - 1, INT_MAX));

        return 65535;
    }

    // Runs in the program's process between fork and exec, where only async-signal-safe calls
    // may be made. Signals the host ignores or blocks are back to their defaults (an inherited
    // ignored SIGCHLD would break a script's own waiting), and none of the host's open files
    // (audio devices, sockets, locks) is carried into a program that may outlive it.
    void prepareForExec (int highestFileDescriptor)
    {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset (&byDefault.sa_mask);

        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                sigaction (s, &byDefault, nullptr);

        sigset_t none;
        sigemptyset (&none);
        sigprocmask (SIG_SETMASK, &none, nullptr);

       #ifdef SYS_close_range
        if (syscall (SYS_close_range, 3u, ~0u, 0u) == 0)
            return;
       #endif

        for (int fd = 3; fd <= highestFileDescriptor; ++fd)
            close (fd);
    }
}

juce::File findProgramOnPath (const juce::String& programName)
{
    const char* pathVariable = std::getenv ("PATH");
    const auto path = pathVariable != nullptr ? juce::String::fromUTF8 (pathVariable)
                                              : juce::String ("/usr/local/bin:/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        // A relative entry would depend on the host's working folder.
        if (! folder.startsWithChar ('/'))
            continue;

        const auto candidate = juce::File (folder).getChildFile (programName);

        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

bool startDetachedProcess (const juce::File& program, const juce::StringArray& arguments)
{
    // Everything the children use is made here: after fork, in a process with other threads,
    // nothing may allocate or take a lock.
    const auto programPath = program.getFullPathName().toStdString();

    std::vector<std::string> words { program.getFileName().toStdString() };
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    const auto highestFileDescriptor = highestPossibleFileDescriptor();

    // None of the host's signal handlers may run in the children before the exec.
    sigset_t all, previous;
    sigfillset (&all);
    pthread_sigmask (SIG_SETMASK, &all, &previous);

    const auto intermediate = fork();

    if (intermediate == 0)
    {
        // The intermediate child gives the program a session of its own and leaves at once, so
        // the program is adopted by init (or the session's reaper), which collects it when it ends.
        setsid();
        const auto opener = fork();

        if (opener == 0)
        {
            prepareForExec (highestFileDescriptor);
            execve (programPath.c_str(), argv.data(), environ);
            _exit (127);
        }

        _exit (opener > 0 ? 0 : 1);
    }

    pthread_sigmask (SIG_SETMASK, &previous, nullptr);

    if (intermediate < 0)
        return false;

    // Only the intermediate child is waited for; it ends as soon as it has forked. Waiting for
    // that one process id never collects any of the host's own children.
    int status = 0;
    pid_t waited;

    do
    {
        waited = waitpid (intermediate, &status, 0);
    }
    while (waited < 0 && errno == EINTR);

    // A host that ignores SIGCHLD, or reaped the child itself, leaves the outcome unknown.
    if (waited != intermediate)
        return true;

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
#else
juce::File findProgramOnPath (const juce::String&)
{
    return {};
}

bool startDetachedProcess (const juce::File&, const juce::StringArray&)
{
    return false;
}
#endif
}
