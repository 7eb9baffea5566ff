#include "cli/ConsoleHost.h"

#include "app/ReadableFigures.h"

#include "platform/Clock.h"
#include "platform/Utils.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace {

constexpr int kBarWidth = 24;
// A bar narrower than this says too little to be worth its room.
constexpr int kNarrowestBar = 8;
// Shorter than this, a caption is left out rather than cut.
constexpr int kShortestCaption = 8;
// The bar is redrawn at most ten times a second: a serial copy reports every
// block, far faster than anyone reads, and each redraw costs the terminal.
constexpr std::int64_t kRedrawMs = 100;

// Characters, not bytes, of UTF-8 text: near enough to the columns it takes.
int Width(const std::string& text)
{
    return static_cast<int>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first count characters of UTF-8 text.
std::string Head(const std::string& text, int count)
{
    std::size_t end = 0;
    for (int seen = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count)
            break;
    }
    return text.substr(0, end);
}

} // namespace

TConsoleHost::TConsoleHost(std::ostream& out, TConsoleOptions options)
    : out_(out), options_(std::move(options))
{
}

// Shows until the finished report or Cancel, like the dialog; and, since a
// console has nobody to close a dialog that a silently failed worker left
// open, also when no worker runs any more.
TDialogResult TConsoleHost::ShowProgress(const std::string& caption, bool)
{
    caption_ = SafeLine(caption);
    if (job_ && job_->Info().Files > 1)
        caption_ += " (" + std::to_string(job_->Progress().FileNumber()) + " of " +
                    std::to_string(job_->Info().Files) + ")";
    model_.Begin();
    barDrawn_ = false;
    barBehind_ = false;
    lastTenth_ = -1;
    barWidth_ = kBarWidth;
    // A job cancelled between its files runs no other.
    cancel_ = job_ && job_->Cancelled();
    showing_ = true;
    resetAsked_.reset();
    gaveUpOnReset_ = false;
    const auto finished = [this] { return model_.Phase() == TProgressPhase::Finished; };
    while (!finished() && !cancel_ && sync_.WorkersRunning() > 0) {
        sync_.ServeFor(100);
        if (resetAsked_ && resetAsked_->Expired()) {
            gaveUpOnReset_ = true;
            cancel_ = true;
        }
    }
    sync_.ServePending();
    showing_ = false;
    // On a terminal, Ctrl+C has echoed "^C" where the cursor stood.
    const bool echoed = options_.Interactive && !barDrawn_;
    EndProgressLine();
    // The run's failure line follows, on a line of its own.
    if (cancel_ && echoed && !gaveUpOnReset_)
        out_ << std::endl;
    if (finished())
        return TDialogResult::Ok;
    model_.Cancel();
    return TDialogResult::Cancel;
}

void TConsoleHost::ReportProgress(const std::string& text, TReportKind kind, std::int64_t position,
                                  std::int64_t max, TProgressUnit unit)
{
    if (OnLogLine)
        OnLogLine(text);
    // Shown only while the dialog is up; the model hears everything, so the
    // last error is known even when it came after a cancel.
    const bool shown = showing_;
    model_.Apply(text, kind, position, max, unit, GetTickCount());
    // Whatever the worker reports next, the device has answered the ask.
    resetAsked_.reset();
    if (!shown)
        return;
    switch (kind) {
    case TReportKind::Finished:
        if (!text.empty()) // the upgrade ends with "Device Rebooted"
            UserMustSee() ? Say(text) : Status(text);
        break;
    case TReportKind::Progress:
        if (job_ && unit == TProgressUnit::Bytes)
            job_->FileMoved(model_.Position(), model_.Max());
        DrawProgress();
        break;
    case TReportKind::Status: // a new phase, or the end of one
        if (model_.EndedPhase())
            ShowSummary(*model_.EndedPhase());
        else
            EndProgressLine();
        lastTenth_ = -1;
        barWidth_ = kBarWidth;
        if (UserMustSee()) {
            Say(text);
            if (text.rfind("Please Hold the ON Key", 0) == 0)
                AskForReset();
        } else {
            Status(text);
        }
        break;
    case TReportKind::Error:
        Status(text);
        break;
    }
}

void TConsoleHost::AskForReset()
{
    if (!resetWaitSeconds_) {
        Say("Waiting for the device's boot loader; Ctrl+C gives up.");
        return;
    }
    resetAsked_.emplace(static_cast<std::int64_t>(*resetWaitSeconds_) * 1000);
    Say("Waiting up to " + std::to_string(*resetWaitSeconds_) +
        " s for the device's boot loader; Ctrl+C gives up.");
}

void TConsoleHost::JobBegan(TTransferJob& job)
{
    const std::lock_guard lock(jobMutex_);
    job_ = &job;
}

void TConsoleHost::JobEnded(TTransferJob& job)
{
    {
        const std::lock_guard lock(jobMutex_);
        job_ = nullptr;
    }
    const TBatchProgress& batch = job.Progress();
    if (!ShowsProgress() || job.Info().Files < 2 || job.Cancelled() || job.Done() < job.Info().Files)
        return;
    const std::int64_t elapsedMs = GetTickCount() - batch.BeganMs();
    if (batch.Direction() == TJobDirection::Delete) {
        Say(std::to_string(job.Done()) + " files deleted in " + ReadableDuration(elapsedMs / 1000));
        return;
    }
    std::string line = std::to_string(job.Done()) + " files " +
                       (batch.Direction() == TJobDirection::FromDevice ? "copied" : "sent") + ": " +
                       ReadableSize(batch.Done()) + " in " + ReadableDuration(elapsedMs / 1000);
    if (elapsedMs > 0)
        line += " (" + ReadableSize(batch.Done() * 1000 / elapsedMs) + "/s)";
    Say(line);
}

bool TConsoleHost::InJob() const
{
    const std::lock_guard lock(jobMutex_);
    return job_ != nullptr;
}

void TConsoleHost::RequestCancel()
{
    cancel_ = true;
    const std::lock_guard lock(jobMutex_);
    if (job_)
        job_->Cancel();
}

void TConsoleHost::DrawProgress()
{
    if (!ShowsProgress())
        return;
    const std::int64_t now = GetTickCount();
    const std::int64_t position = model_.Position();
    const std::int64_t max = model_.Max();
    const int percent = model_.Percent();
    if (!options_.Interactive) {
        if (percent / 10 == lastTenth_)
            return;
        lastTenth_ = percent / 10;
    }
    if (options_.Interactive && barDrawn_ && now - lastDrawMs_ < kRedrawMs) {
        barBehind_ = true;
        return;
    }
    lastDrawMs_ = now;
    barBehind_ = false;
    const bool bytes = model_.Unit() == TProgressUnit::Bytes;
    const auto amount = [bytes](std::int64_t n) { return bytes ? ReadableSize(n) : std::to_string(n); };
    std::ostringstream figures;
    figures << amount(position) << " / " << amount(max) << " (" << percent << "%)";
    if (const auto rate = model_.Rate(now))
        figures << "  " << amount(static_cast<std::int64_t>(*rate)) << "/s  "
                << ReadableDuration(*model_.SecondsLeft(now)) << " left";
    if (options_.Interactive) {
        out_ << '\r' << FittedBar(position, max, figures.str()) << "\033[K" << std::flush;
        barDrawn_ = true;
        lastLine_.clear();
    } else {
        WriteLine(caption_ + ": " + figures.str());
    }
}

int TConsoleHost::Room() const
{
    // The last columns stay free: a terminal wraps the line at its end, and
    // Ctrl+C echoes "^C" after the cursor.
    const int columns = options_.Interactive && options_.Columns ? options_.Columns() : 0;
    return columns > 0 ? std::max(columns - 3, 1) : 1 << 20;
}

std::string TConsoleHost::Fitted(const std::string& figures, int room) const
{
    const std::string text = caption_ + ": " + figures;
    if (Width(text) <= room)
        return text;
    // The caption gives way before the figures do.
    const int captionRoom = room - Width(figures) - 5; // "..." and ": "
    if (captionRoom >= kShortestCaption)
        return Head(caption_, captionRoom) + "...: " + figures;
    return Head(figures, room);
}

std::string TConsoleHost::FittedBar(std::int64_t position, std::int64_t max, const std::string& figures)
{
    const int room = Room();
    const std::string text = Fitted(figures, room);
    // The bar only ever narrows within a phase (as the rate and time left
    // appear), so it does not jump about with the figures.
    barWidth_ = std::min(barWidth_, room - Width(text) - 3);
    if (barWidth_ < kNarrowestBar)
        return text;
    const int filled =
        max > 0 ? static_cast<int>(std::clamp<std::int64_t>(position * barWidth_ / max, 0, barWidth_)) : 0;
    return "[" + std::string(filled, '#') + std::string(barWidth_ - filled, ' ') + "] " + text;
}

void TConsoleHost::ShowSummary(const TPhaseSummary& summary)
{
    if (!ShowsProgress() || summary.Unit != TProgressUnit::Bytes) {
        EndProgressLine();
        return;
    }
    std::string figures = ReadableSize(summary.Moved) + " in " + ReadableDuration(summary.ElapsedMs / 1000);
    // Counted as the bar counted it, so the two rates agree.
    if (summary.ElapsedMs > 0 && summary.Moved > summary.From)
        figures += " (" + ReadableSize((summary.Moved - summary.From) * 1000 / summary.ElapsedMs) + "/s)";
    if (barDrawn_) {
        out_ << '\r';
        barDrawn_ = false;
    }
    barBehind_ = false; // the summary replaces the bar
    WriteLine(Fitted(figures, Room()));
}

void TConsoleHost::EndProgressLine()
{
    // The line left on the terminal shows where the phase ended.
    if (barBehind_) {
        lastDrawMs_ = GetTickCount() - kRedrawMs;
        DrawProgress();
    }
    if (barDrawn_) {
        out_ << std::endl;
        barDrawn_ = false;
    }
}

void TConsoleHost::WriteLine(const std::string& line)
{
    out_ << line << (options_.Interactive ? "\033[K" : "") << std::endl;
    lastLine_ = line;
}

void TConsoleHost::Status(const std::string& text)
{
    if (options_.Quiet || !options_.Verbose)
        return;
    Say(text);
}

void TConsoleHost::Summary(const std::string& text)
{
    if (ShowsProgress())
        Say(text);
}

void TConsoleHost::Say(const std::string& text)
{
    EndProgressLine();
    WriteLine(SafeLine(text));
}

void TConsoleHost::ShowError(const std::string& text)
{
    EndProgressLine();
    if (SafeLine(text) != lastLine_)
        WriteLine(SafeLine(text));
}

void TConsoleHost::AppendLog(const std::string& line)
{
    if (OnLogLine)
        OnLogLine(line);
}

void TConsoleHost::ShowMessage(const std::string& caption, const std::string& text)
{
    EndProgressLine();
    WriteLine(caption + ": " + SafeLine(text));
}
