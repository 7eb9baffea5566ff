#pragma once
// The host of the command line (and of the tests): the progress dialog is a
// progress line on stderr, a message box is a line on stderr, the address
// comes from the command line, and Cancel is Ctrl+C (or RequestCancel).

#include "Host.h"
#include "Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

class TConsoleHost : public THost {
public:
    explicit TConsoleHost(std::ostream& out);

    int ShowProgress(const std::string& caption, bool cancelVisible) override;
    void ReportProgress(const std::string& text, int kind, std::int64_t position, std::int64_t max,
                        int extra) override;
    void AppendLog(const std::string& line) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    bool AskAddress(std::string& address) override;
    void ProcessMessages() override {}
    TSyncQueue& SyncQueue() override { return sync_; }

    // The address AskAddress answers with; empty means the user cancelled.
    std::string Address;
    // No progress and no status lines; errors and messages still appear.
    bool Quiet = false;
    // Draws a redrawn progress bar instead of plain lines (for a terminal).
    bool Interactive = false;
    // Every report and log line, in order, as the log window would hold them.
    std::function<void(const std::string&)> OnLogLine;

    // Presses Cancel: safe from a signal handler or another thread.
    void RequestCancel() { cancel_ = true; }
    // Routes SIGINT to RequestCancel while a progress dialog shows.
    void CatchInterrupt();

private:
    void DrawProgress(std::int64_t position, std::int64_t max);
    void EndProgressLine();

    std::ostream& out_;
    TSyncQueue sync_;
    std::atomic<bool> cancel_{false};
    bool showing_ = false;
    bool finished_ = false;
    bool barDrawn_ = false;
    std::int64_t startTick_ = 0;
    std::string caption_;
};
