#pragma once
// Ctrl+C. While a transfer shows its progress it presses Cancel, so the worker
// stops as the Cancel button would stop it and the device hears the cancel
// bytes. At any other time (connecting, a TCP/IP copy, compressing) the run
// ends at once with exit status 130, after the files being written are removed.
// SIGTERM and SIGHUP (a closed terminal) are taken the same way, so that they
// too leave no half-received file behind, and end with 143 and 129. The rename that puts a received
// file in place is a commit point: an interrupt waits for it, and once the
// file is in place the run ends as a success (platform/CommitPoint.h), unless
// it is one of a job of several files: a job stops as its Cancel stops it, or
// at once between its files, the files already in place kept.

#include "platform/ReplacingFile.h"

#include <string>

class TConsoleHost;

class TInterruptCatcher {
public:
    // Create it before any other thread starts: the signals are blocked in
    // every thread and taken by a watcher thread of its own.
    explicit TInterruptCatcher(TConsoleHost& host);
    ~TInterruptCatcher();
    TInterruptCatcher(const TInterruptCatcher&) = delete;
    TInterruptCatcher& operator=(const TInterruptCatcher&) = delete;
};

// While it lives, an interrupt that ends the run removes path (a file or a
// folder with its contents) first.
class TRemoveOnInterrupt {
public:
    explicit TRemoveOnInterrupt(std::string path);
    ~TRemoveOnInterrupt();
    TRemoveOnInterrupt(const TRemoveOnInterrupt&) = delete;
    TRemoveOnInterrupt& operator=(const TRemoveOnInterrupt&) = delete;

private:
    std::string path_;
};

// The signal that stopped the run (SIGINT, SIGTERM or SIGHUP); 0 when none came.
int InterruptSignal();
// The exit status for a run that signal stopped: 128 + signal, as for a
// program the signal killed (130 for Ctrl+C, 143 SIGTERM, 129 SIGHUP).
int InterruptStatus(int signal);

// A temporary-name hook (see TReplacingFile) that keeps each temporary file
// on the list an interrupt removes, for as long as the file exists.
TTempNameFn RemoveTempOnInterrupt();
