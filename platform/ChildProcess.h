#pragma once
// A program run as a child process, as the tests and benchmarks run linkbench
// (or gzip) the way a user does: its words, where its output goes, and its end
// with the child's own figures. Signals the caller blocks or ignores are back
// to their defaults in the child, so Ctrl+C and SIGTERM reach it however the
// caller was started.

#include "platform/Fd.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// How a child ended, and what it cost.
struct TChildEnd {
    int Status = -1;       // its exit status; -1 when a signal ended it
    double CpuSeconds = 0; // user and system time
    long PeakKiB = 0;      // its peak resident size
    long MinorFaults = 0;
};

struct TChildOptions {
    std::vector<std::string> Env{}; // "NAME=value" entries added to this process's environment
    std::string WorkDir{};          // empty: this process's
    bool SearchPath = false;        // the program is looked up on PATH
    int Stdout = -1;                // the descriptor the child's standard output is; -1: this process's
    int Stderr = -1;                // the same for its standard error
    bool OwnGroup = false;          // in a process group of its own, as a shell runs a job
};

class TChildProcess {
public:
    // Starts words[0] with words as its arguments; raises TError when it cannot.
    explicit TChildProcess(const std::vector<std::string>& words, const TChildOptions& options = {});
    // Kills the child and reaps it if it still runs.
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Until it has been reaped.
    bool Running() const { return pid_ > 0; }
    void Signal(int signal) const;
    // The signal to the child's process group (with OwnGroup: the child and what it started there).
    void SignalGroup(int signal) const;
    // Waits for its end; nothing when timeoutMs passed first (negative: no limit).
    std::optional<TChildEnd> Wait(int timeoutMs = -1);
    // Ends it with SIGKILL and reaps it.
    TChildEnd Kill();

private:
    // Reaps the child if it has ended (at once when block is false).
    std::optional<TChildEnd> Reap(bool block);

    pid_t pid_ = -1;
};

// A file the child writes its output to, opened here and closed on exec
// (the child's copy is its own).
TFd OpenChildOutput(const std::string& path, bool append = false);
