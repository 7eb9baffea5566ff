#pragma once
// The host of the command line (and of the tests): the progress dialog is a
// progress bar or progress lines on a stream, a message box is a line, the
// address comes from the command line, and Cancel is RequestCancel (Ctrl+C).
// It also shows the jobs of several files (a TJobObserver): each file's
// caption says which of how many it is, and a job that went whole ends on one
// line that sums it up.

#include "app/ProgressModel.h"
#include "app/SafeLine.h"
#include "app/TransferJob.h"
#include "link/Host.h"
#include "platform/Deadline.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>

// How the console host shows what happens, as the command line asks.
struct TConsoleOptions {
    // No progress, no summary and no status lines; messages still appear.
    bool Quiet = false;
    // The link's status lines too, and progress lines when not on a terminal.
    bool Verbose = false;
    // A bar redrawn in place (for a terminal) instead of plain lines.
    bool Interactive = false;
    // The terminal's width in columns, which the bar never reaches; unset or
    // 0: no limit.
    std::function<int()> Columns;
};

class TConsoleHost : public THost, public TJobObserver {
public:
    explicit TConsoleHost(std::ostream& out, TConsoleOptions options = {});

    TDialogResult ShowProgress(const std::string& caption, bool cancelVisible) override;
    void ReportProgress(const std::string& text, TReportKind kind, std::int64_t position, std::int64_t max,
                        TProgressUnit unit) override;
    void AppendLog(const std::string& line) override;
    // A device's notice: "caption: text" on one line.
    void ShowMessage(const std::string& caption, const std::string& text);
    void ProcessMessages() override { }
    TSyncQueue& SyncQueue() override { return sync_; }
    // A job's transfers say which file of how many they are: "Copying a.txt (2 of 5)".
    void JobBegan(TTransferJob& job) override;
    void JobFileStarted(TTransferJob&) override { }
    void JobEnded(TTransferJob& job) override;
    // A job runs: safe from another thread.
    bool InJob() const;

    // A status line, such as a Log text of the connection; only when Verbose.
    void Status(const std::string& text);
    // The one line that sums up a command that went well; on a terminal or
    // when Verbose, never when Quiet.
    void Summary(const std::string& text);
    // A line the user must read whatever the options, such as what to do
    // next during an upgrade.
    void Say(const std::string& text);
    // The message of a failed run, as the last line; written even when Quiet,
    // but not twice when it is the line shown last already (a transfer's
    // error is shown as it happens).
    void ShowError(const std::string& text);

    // Every report and log line, in order, as the log window would hold them.
    std::function<void(const std::string&)> OnLogLine;

    // The last error text of the latest progress dialog, including those
    // reported after it closed; empty when there was none.
    const std::string& LastError() const { return model_.LastError(); }

    // True while a progress dialog shows; safe from another thread.
    bool Showing() const { return showing_; }
    // Presses Cancel, which also cancels the job that runs: safe from
    // another thread.
    void RequestCancel();

    // How long the upgrade's ask to hold ON and press Reset may go unanswered
    // before Cancel is pressed; unset: until Ctrl+C.
    void LimitResetWait(std::optional<int> seconds) { resetWaitSeconds_ = seconds; }
    // The last progress dialog was cancelled because nobody reset the device.
    bool GaveUpOnReset() const { return gaveUpOnReset_; }

private:
    void DrawProgress();
    // The upgrade asks the user to reset the device: says so, and starts the
    // wait's limit.
    void AskForReset();
    // A phase whose progress went through ends on a line that says what it moved.
    void ShowSummary(const TPhaseSummary& summary);
    // Progress and summaries are shown.
    bool ShowsProgress() const { return !options_.Quiet && (options_.Interactive || options_.Verbose); }
    // The upgrade's phases tell the user what to do; other workers' are status.
    bool UserMustSee() const { return caption_ == "Upgrade system"; }
    void EndProgressLine();
    void WriteLine(const std::string& line);
    // Columns a line may take.
    int Room() const;
    // The caption and figures in room columns.
    std::string Fitted(const std::string& figures, int room) const;
    // The bar, the caption and the figures, fitted to the terminal's width.
    std::string FittedBar(std::int64_t position, std::int64_t max, const std::string& figures);

    std::ostream& out_;
    const TConsoleOptions options_;
    TSyncQueue sync_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> showing_{false};
    TProgressModel model_;
    bool barDrawn_ = false;
    // Progress came since the bar was last drawn, too soon to draw it again.
    bool barBehind_ = false;
    std::int64_t lastDrawMs_ = 0;
    std::string caption_;
    mutable std::mutex jobMutex_; // job_ is also read by the thread that cancels
    TTransferJob* job_ = nullptr; // the job that runs; null: none
    std::string lastLine_;        // the last whole line written; empty after a bar
    int lastTenth_ = -1;          // plain lines are written once per tenth of the way
    int barWidth_ = 0;
    std::optional<int> resetWaitSeconds_;
    std::optional<TDeadline> resetAsked_; // while the ask to reset the device stands
    bool gaveUpOnReset_ = false;
};
