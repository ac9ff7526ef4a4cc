// Runs a program with its standard output discarded and reports how it went (POSIX).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// The child is forked, has its stdout pointed at /dev/null and becomes args[0], while the parent
// waits with wait4, whose usage figures cover this run and not earlier ones. A failed fork or wait
// leaves status at -1 and memory and CPU time at zero.
struct ChildRun
{
    int status = -1; // exit status, -1 when it did not exit normally
    long maxRssKb = 0;
    double wallSeconds = 0.0, cpuSeconds = 0.0;
};

inline ChildRun runQuietly (const std::vector<std::string>& args)
{
    const auto start = std::chrono::steady_clock::now();
    ChildRun run;
    // Text still buffered here would be copied into the child, and its freopen would print it a
    // second time.
    std::fflush (stdout);
    const pid_t pid = fork();
    if (pid == 0)
    {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        std::freopen ("/dev/null", "w", stdout);
        execv (argv[0], argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
        // from the parent.
        _exit (127);
    }
    rusage usage {};
    int status = 0;
    if (pid > 0 && wait4 (pid, &status, 0, &usage) == pid)
    {
        run.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        run.maxRssKb = usage.ru_maxrss;
        run.cpuSeconds = (double) usage.ru_utime.tv_sec + 1e-6 * (double) usage.ru_utime.tv_usec
                         + (double) usage.ru_stime.tv_sec + 1e-6 * (double) usage.ru_stime.tv_usec;
    }
    run.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return run;
}
