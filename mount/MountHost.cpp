#include "mount/MountHost.h"

// Until the worker's finished report, or a stop; and, since nobody is there
// to close what a silently failed worker leaves open, until no worker runs.
TDialogResult TMountHost::ShowProgress(const std::string&, bool)
{
    finished_ = false;
    while (!finished_ && !stopping_ && !cancelCopy_ && sync_.WorkersRunning() > 0)
        sync_.ServeFor(100);
    sync_.ServePending();
    return finished_ ? TDialogResult::Ok : TDialogResult::Cancel;
}

void TMountHost::ReportProgress(const std::string& text, TReportKind kind, std::int64_t, std::int64_t,
                                TProgressUnit)
{
    if (kind == TReportKind::Finished)
        finished_ = true;
    else if (kind == TReportKind::Error && !cancelCopy_) // a cancel on close is no failure
        log_(SafeLine(text));
}

void TMountHost::JobFileStarted(TTransferJob& job)
{
    if (stopping_)
        job.Cancel();
}

void TMountHost::JobEnded(TTransferJob& job)
{
    if (job.Done() < job.Info().Files)
        log_(std::to_string(job.Done()) + " of " + std::to_string(job.Info().Files) + " files were " +
             (job.Info().Direction == TJobDirection::FromDevice ? "copied" : "sent"));
}

void TMountHost::ShowMessage(const std::string& caption, const std::string& text)
{
    log_(SafeLine(caption + ": " + text));
}
