#pragma once
// The host of the mount: nobody sits in front of it, so nothing waits for a
// user. The progress dialog is the worker's own run, served until its
// finished report; a message or a worker's error is a log line; the address
// is the one the mount was given. Stop, safe from a signal handler, presses
// Cancel on a transfer that runs and on every one after it. A job of several
// files that did not go whole is a log line.

#include "app/SafeLine.h"
#include "app/TransferJob.h"
#include "link/Host.h"
#include "platform/Thread.h"

#include <atomic>
#include <functional>
#include <string>

using TMountLogFn = std::function<void(const std::string&)>;

class TMountHost : public THost, public TJobObserver {
public:
    explicit TMountHost(TMountLogFn log) : log_(std::move(log)) { }

    TDialogResult ShowProgress(const std::string& caption, bool cancelVisible) override;
    void ReportProgress(const std::string& text, TReportKind kind, std::int64_t position, std::int64_t max,
                        TProgressUnit unit) override;
    void AppendLog(const std::string&) override { }
    // A device's notice as a log line.
    void ShowMessage(const std::string& caption, const std::string& text);
    void ProcessMessages() override { }
    TSyncQueue& SyncQueue() override { return sync_; }
    void JobBegan(TTransferJob&) override { }
    void JobFileStarted(TTransferJob& job) override;
    void JobEnded(TTransferJob& job) override;

    // Async-signal-safe: a transfer stops as Cancel stops it.
    void Stop() { stopping_ = true; }
    bool Stopping() const { return stopping_; }
    // Presses Cancel on the transfer that runs now, from another thread (a
    // copy nobody reads any more); the next copy clears it with Resume.
    void CancelCopy()
    {
        cancelCopy_ = true;
        sync_.Wake(); // the transfer's wait hears it now, not at its next report
    }
    void Resume() { cancelCopy_ = false; }

private:
    TMountLogFn log_;
    TSyncQueue sync_;
    bool finished_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> cancelCopy_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};
