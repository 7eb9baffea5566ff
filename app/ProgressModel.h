#pragma once
// What a progress display shows of a worker, worked out from its reports
// alone: the phase, the unit, percent, rate, time left and the outcome. A
// plain state machine: the caller passes the time of each report in, so it
// is tested without threads or clocks. The console's bar and the desktop's
// progress dialog both render it.

#include "link/Report.h"

#include <cstdint>
#include <optional>
#include <string>

enum class TProgressPhase {
    Waiting,  // a phase has begun and nothing has moved yet
    Moving,   // progress reports are coming
    Finished, // the worker's finished report came
};

enum class TProgressOutcome {
    Running,
    Completed, // finished, and the last word before it was not an error
    Failed,    // finished right after an error
    Cancelled, // the user cancelled before the finished report
};

// What a phase with progress moved, once the next phase has begun.
struct TPhaseSummary {
    TProgressUnit Unit = TProgressUnit::Bytes;
    std::int64_t From = 0;      // the position of its first progress report
    std::int64_t Moved = 0;     // to the end of the phase, not its last report
    std::int64_t ElapsedMs = 0; // from its first progress report to its end
};

class TProgressModel {
public:
    // A new dialog: everything back to the start.
    void Begin();
    void Apply(const std::string& text, TReportKind kind, std::int64_t position, std::int64_t max,
               TProgressUnit unit, std::int64_t nowMs);
    void Cancel();

    TProgressPhase Phase() const { return phase_; }
    TProgressOutcome Outcome() const { return outcome_; }
    // The latest status or error text.
    const std::string& Text() const { return text_; }
    // The latest error text; empty when there was none.
    const std::string& LastError() const { return lastError_; }

    TProgressUnit Unit() const { return unit_; }
    std::int64_t Position() const { return position_; }
    std::int64_t Max() const { return max_; }
    // 0 to 100 (more when the sender reports past its maximum).
    int Percent() const;
    // Units a second since the phase's first progress report; none until
    // something has moved in measurable time.
    std::optional<double> Rate(std::int64_t nowMs) const;
    // Whole seconds left at that rate, rounded up.
    std::optional<std::int64_t> SecondsLeft(std::int64_t nowMs) const;

    // Set by the status report that ended a phase in which something moved;
    // cleared by the next report.
    const std::optional<TPhaseSummary>& EndedPhase() const { return endedPhase_; }

private:
    void EndPhase(std::int64_t nowMs);

    TProgressPhase phase_ = TProgressPhase::Waiting;
    TProgressOutcome outcome_ = TProgressOutcome::Running;
    TReportKind lastKind_ = TReportKind::Status;
    std::string text_;
    std::string lastError_;
    TProgressUnit unit_ = TProgressUnit::Bytes;
    std::int64_t position_ = 0;
    std::int64_t max_ = 0;
    // The phase's first progress report: the wait for the device's start
    // signal does not drag the rate down.
    std::int64_t firstMs_ = -1;
    std::int64_t firstPosition_ = 0;
    std::optional<TPhaseSummary> endedPhase_;
};
