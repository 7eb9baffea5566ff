#pragma once
// A host for tests: shows nothing, remembers every caption, report and message,
// and presses Cancel when a test asks it to.

#include "tests/support/ReportLog.h"
#include "link/Host.h"
#include "platform/Thread.h"

#include <atomic>
#include <string>
#include <vector>

class TRecordingHost : public THost {
public:
    TDialogResult ShowProgress(const std::string& caption, bool) override
    {
        Captions.push_back(caption);
        finished_ = false;
        cancel_ = false;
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
    bool AskAddress(std::string& address) override
    {
        address = Address;
        return !Address.empty();
    }
    void ProcessMessages() override { }
    TSyncQueue& SyncQueue() override { return sync_; }

    void RequestCancel() { cancel_ = true; }

    std::string Address;
    std::vector<std::string> Captions;
    std::vector<std::string> Messages;
    TReportLog Reports; // Reports.OnReport sees each report as it comes

private:
    TSyncQueue sync_;
    TReportFn report_ = Reports.Fn();
    std::atomic<bool> cancel_{false};
    bool showing_ = false;
    bool finished_ = false;
};
