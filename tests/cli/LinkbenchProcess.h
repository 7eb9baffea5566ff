#pragma once
// The built linkbench program run as a child process, with its stdout and
// stderr captured, for tests that check what a user would see.

#include "platform/ChildProcess.h"
#include "platform/Fd.h"

#include <memory>
#include <string>
#include <vector>

struct TRunResult {
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
    // The last non-empty line of stderr.
    std::string LastErrorLine() const;
};

class TLinkbenchProcess {
public:
    // Starts linkbench with args in folder workDir (empty: this process's);
    // env entries ("NAME=value") are added to this process's environment.
    // errorsOnTerminal: stderr is a pseudo-terminal, as when a user runs it.
    // ownGroup: in a process group of its own, as a shell runs a job.
    explicit TLinkbenchProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                               const std::string& workDir = "", bool errorsOnTerminal = false,
                               bool ownGroup = false);
    ~TLinkbenchProcess() = default; // kills the child if it still runs
    TLinkbenchProcess(const TLinkbenchProcess&) = delete;
    TLinkbenchProcess& operator=(const TLinkbenchProcess&) = delete;

    // True once stderr holds text; false when timeoutMs passed first or the
    // child ended without it.
    bool WaitForError(const std::string& text, int timeoutMs);
    // True once stdout holds at least count bytes; false as WaitForError.
    bool WaitForOutput(std::size_t count, int timeoutMs);
    const std::string& Output() const { return result_.out; }
    // Presses Ctrl+C.
    void Interrupt();
    // Sends the signal, as the system does when the terminal closes or the
    // run is ended.
    void Signal(int signal);
    // Sends the signal to its process group, as a terminal's Ctrl+C does
    // (ownGroup only).
    void SignalGroup(int signal);
    // Stops reading the child's stderr, as a pipe whose reader went away.
    void CloseErrors();
    // Waits for the child to end and returns what it wrote.
    TRunResult Wait(int timeoutMs = 120000);

private:
    // Reads what is there, waiting up to timeoutMs; false at the end of both.
    bool Pump(int timeoutMs);

    std::unique_ptr<TChildProcess> child_;
    TFd out_;
    TFd err_;
    TRunResult result_;
};

// Runs linkbench to its end.
TRunResult RunLinkbench(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                        const std::string& workDir = "");
