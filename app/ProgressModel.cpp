/*
 * Folds a worker's reports into the state a display draws. Apply takes the reports one by one:
 * progress reports open and feed a phase, a status report closes it through EndPhase, and the
 * finished report settles the outcome by the kind of report just before it. Rate and SecondsLeft
 * are worked out on demand from the stored positions, so their nowMs must come from the same clock
 * as Apply's.
 */
#include "app/ProgressModel.h"

#include <cmath>

namespace {

// Senders report each block before it goes, so a phase's last report is a
// block short of what it moved.
constexpr std::int64_t kBlockBytes = 1024;

} // namespace

void TProgressModel::Begin()
{
    *this = TProgressModel();
}

void TProgressModel::Apply(const std::string& text, TReportKind kind, std::int64_t position, std::int64_t max,
                           TProgressUnit unit, std::int64_t nowMs)
{
    // Cleared before the switch, because the Status branch may fill it again through EndPhase.
    endedPhase_.reset();
    switch (kind) {
    case TReportKind::Finished:
        phase_ = TProgressPhase::Finished;
        // A cancel made earlier stands, since only a running outcome is replaced.
        if (outcome_ == TProgressOutcome::Running)
            outcome_ =
                lastKind_ == TReportKind::Error ? TProgressOutcome::Failed : TProgressOutcome::Completed;
        break;
    case TReportKind::Progress:
        // A negative firstMs_ means no progress report in this phase yet.
        if (firstMs_ < 0) {
            firstMs_ = nowMs;
            firstPosition_ = position;
        }
        phase_ = TProgressPhase::Moving;
        unit_ = unit;
        position_ = position;
        max_ = max;
        break;
    case TReportKind::Status:
        EndPhase(nowMs);
        text_ = text;
        break;
    case TReportKind::Error:
        text_ = text;
        lastError_ = text;
        break;
    }
    lastKind_ = kind;
}

void TProgressModel::Cancel()
{
    if (outcome_ == TProgressOutcome::Running)
        outcome_ = TProgressOutcome::Cancelled;
}

void TProgressModel::EndPhase(std::int64_t nowMs)
{
    if (phase_ == TProgressPhase::Moving) {
        TPhaseSummary summary{unit_, firstPosition_, position_, nowMs - firstMs_};
        if (unit_ == TProgressUnit::Bytes) {
            // One block past the last report, or to the end when that is nearer.
            summary.Moved = position_ + kBlockBytes;
            // With max_ 5000 and a last report at 3072, Moved is first 4096; the 904 bytes left
            // are less than a block, so it becomes 5000. A sum past max_ is pulled back the same
            // way.
            if (max_ - summary.Moved < kBlockBytes)
                summary.Moved = max_;
        }
        endedPhase_ = summary;
    }
    phase_ = TProgressPhase::Waiting;
    firstMs_ = -1;
    position_ = 0;
    max_ = 0;
}

int TProgressModel::Percent() const
{
    return max_ > 0 ? static_cast<int>(position_ * 100 / max_) : 0;
}

std::optional<double> TProgressModel::Rate(std::int64_t nowMs) const
{
    if (firstMs_ < 0 || nowMs <= firstMs_ || position_ <= firstPosition_)
        return std::nullopt;
    return (position_ - firstPosition_) * 1000.0 / (nowMs - firstMs_);
}

std::optional<std::int64_t> TProgressModel::SecondsLeft(std::int64_t nowMs) const
{
    const std::optional<double> rate = Rate(nowMs);
    if (!rate)
        return std::nullopt;
    return static_cast<std::int64_t>(std::ceil((max_ - position_) / *rate));
}
