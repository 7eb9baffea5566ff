#pragma once
// What the device link asks of a user interface, and only through this: the
// progress dialog, processing pending messages, and the
// synchronise call that runs a worker's report on the user-interface thread. The desktop program and the command line each
// implement it.

#include "link/Report.h"

#include <cstdint>
#include <string>

class TSyncQueue;

class THost {
public:
    virtual ~THost() = default;

    // Shows the progress dialog with caption until a finished report closes
    // it (Ok) or the user cancels (Cancel). Synchronised calls are served
    // while it shows.
    virtual TDialogResult ShowProgress(const std::string& caption, bool cancelVisible) = 0;

    // One report on the user-interface thread: always logged; shown while the
    // progress dialog is up.
    virtual void ReportProgress(const std::string& text, TReportKind kind, std::int64_t position,
                                std::int64_t max, TProgressUnit unit) = 0;

    // A line for the log window alone.
    virtual void AppendLog(const std::string& line) = 0;

    // Lets the user interface handle what is pending, once.
    virtual void ProcessMessages() = 0;
    // Lets the user interface repaint, taking no input from the user: called
    // again and again while the connection waits for a worker to end, for the
    // device's pauses and for its answers, always on the connection's thread.
    virtual void KeepPainting() { }

    // The queue the user-interface thread serves synchronised calls from.
    virtual TSyncQueue& SyncQueue() = 0;
};
