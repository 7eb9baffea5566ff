#pragma once
// A host for tests: shows nothing, remembers every caption, report and message,
// and presses Cancel when a test asks it to.

#include "tests/support/ReportLog.h"
#include "link/Host.h"
#include "platform/Thread.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class TRecordingHost : public THost {
public:
    TDialogResult ShowProgress(const std::string& caption, bool) override
    {
        Captions.push_back(caption);
        finished_ = false;
        cancel_ = jobCancelled_;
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
    void ShowMessage(const std::string& caption, const std::string& text) override
    {
        Messages.push_back(caption + ": " + text);
    }
    void ProcessMessages() override { }
    TSyncQueue& SyncQueue() override { return sync_; }

    // The job scope, recorded as "begin FILES BYTES from|to", "next BYTES", "end".
    void BeginJob(const TJobInfo& job) override
    {
        inJob_ = true;
        jobCancelled_ = false;
        jobFiles_ = 0;
        Jobs.push_back("begin " + std::to_string(job.Files) + " " + std::to_string(job.Bytes) +
                       (job.Direction == TJobDirection::FromDevice ? " from" : " to"));
    }
    void NextJobFile(std::int64_t expectedBytes) override
    {
        Jobs.push_back("next " + std::to_string(expectedBytes));
        if (OnJobFile)
            OnJobFile(jobFiles_ + 1);
        // Cancel as the dialog's button does while this file goes.
        if (++jobFiles_ == CancelJobAtFile)
            jobCancelled_ = true;
    }
    void EndJob() override
    {
        inJob_ = false;
        Jobs.push_back("end");
    }
    bool InJob() const override { return inJob_; }
    bool JobCancelled() const override { return jobCancelled_; }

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
    bool inJob_ = false;
    bool jobCancelled_ = false;
    std::size_t jobFiles_ = 0;
    bool finished_ = false;
};
