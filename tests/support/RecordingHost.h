#pragma once
// A host for tests: shows nothing, remembers every caption, report and message,
// and presses Cancel when a test asks it to. It watches a service's jobs too
// (TFileService::SetJobObserver), and cancels one at a chosen file.

#include "tests/support/ReportLog.h"
#include "app/TransferJob.h"
#include "link/Host.h"
#include "platform/Thread.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class TRecordingHost : public THost, public TJobObserver {
public:
    TDialogResult ShowProgress(const std::string& caption, bool) override
    {
        Captions.push_back(caption);
        finished_ = false;
        cancel_ = job_ && job_->Cancelled();
        showing_ = true;
        // A worker that ends without its finished report (the upgrade drops
        // its failure) closes the dialog too.
        while (!finished_ && !cancel_ && sync_.WorkersRunning() > 0)
            sync_.ServeFor(50);
        sync_.ServePending();
        showing_ = false;
        return finished_ ? TDialogResult::Ok : TDialogResult::Cancel;
    }
    void ReportProgress(const std::string& text, TReportKind kind, std::int64_t position, std::int64_t max,
                        TProgressUnit unit) override
    {
        if (showing_ && kind == TReportKind::Finished)
            finished_ = true;
        report_(text, kind, position, max, unit);
    }
    void AppendLog(const std::string&) override { }
    // Where a test sends the service's notices.
    void ShowMessage(const std::string& caption, const std::string& text)
    {
        Messages.push_back(caption + ": " + text);
    }
    void ProcessMessages() override { }
    TSyncQueue& SyncQueue() override { return sync_; }

    // The jobs, recorded as "begin FILES BYTES from|to", "next BYTES", "end".
    void JobBegan(TTransferJob& job) override
    {
        job_ = &job;
        jobFiles_ = 0;
        Jobs.push_back("begin " + std::to_string(job.Info().Files) + " " + std::to_string(job.Info().Bytes) +
                       (job.Info().Direction == TJobDirection::FromDevice ? " from" : " to"));
    }
    void JobFileStarted(TTransferJob& job) override
    {
        Jobs.push_back("next " + std::to_string(job.Progress().FileSize()));
        if (OnJobFile)
            OnJobFile(jobFiles_ + 1);
        // Cancel as the dialog's button does while this file goes.
        if (++jobFiles_ == CancelJobAtFile)
            job.Cancel();
    }
    void JobEnded(TTransferJob&) override
    {
        job_ = nullptr;
        Jobs.push_back("end");
    }

    void RequestCancel() { cancel_ = true; }

    std::vector<std::string> Jobs;
    std::size_t CancelJobAtFile = 0; // 1 for the first file of a job; 0: never
    // Told each file of a job (1 for the first) before it goes.
    std::function<void(std::size_t file)> OnJobFile;

    std::vector<std::string> Captions;
    std::vector<std::string> Messages;
    TReportLog Reports; // Reports.OnReport sees each report as it comes

private:
    TSyncQueue sync_;
    TReportFn report_ = Reports.Fn();
    std::atomic<bool> cancel_{false};
    bool showing_ = false;
    TTransferJob* job_ = nullptr;
    std::size_t jobFiles_ = 0;
    bool finished_ = false;
};
