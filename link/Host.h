#pragma once
// What the device link asks of a user interface, and only through this: the
// progress dialog, message boxes, processing pending messages, and the
// synchronise call that runs a worker's report on the user-interface thread. The desktop program and the command line each
// implement it.

#include "link/Report.h"

#include <cstdint>
#include <cstddef>
#include <string>

class TSyncQueue;

// Which way the files of a job go.
// Which way a job's files go; Delete: they are deleted on the device.
enum class TJobDirection { FromDevice, ToDevice, Delete };

// A job: several transfers the user started as one (a copy, paste or drop of
// many files), shown as one progress display.
struct TJobInfo {
    TJobDirection Direction = TJobDirection::FromDevice;
    std::size_t Files = 0;
    std::int64_t Bytes = 0; // as expected before the first file; a file's own transfer may correct it
};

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

    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;

    // Lets the user interface handle what is pending, once.
    virtual void ProcessMessages() = 0;
    // Lets the user interface repaint, taking no input from the user: called
    // again and again while the connection waits for a worker to end.
    virtual void KeepPainting() { }

    // A job scope. Between BeginJob and EndJob every ShowProgress is a step
    // of one display that stays up from the first file to the last; each
    // file is announced by NextJobFile before its transfer starts. A cancel
    // during the job ends the display and stays: JobCancelled tells the
    // caller not to start the next file. Callers open a job through
    // TTransferJob (app/TransferJob.h), which nests; BeginJob is called only
    // when InJob is false. A host without a job display keeps the defaults.
    virtual void BeginJob(const TJobInfo& /*job*/) { }
    virtual void NextJobFile(std::int64_t /*expectedBytes*/) { }
    virtual void EndJob() { }
    [[nodiscard]] virtual bool InJob() const { return false; }
    [[nodiscard]] virtual bool JobCancelled() const { return false; }

    // The queue the user-interface thread serves synchronised calls from.
    virtual TSyncQueue& SyncQueue() = 0;
};
