/*
 * Tracks a batch's progress from reported sizes and positions, and derives percent, rate and time
 * left from them. Begin resets everything, StartFile opens each file, and FileMoved updates it.
 * Bytes done are those of ended files plus the current position.
 */
#include "app/BatchProgress.h"

#include "app/ReadableFigures.h"

#include <algorithm>
#include <cmath>

void TBatchProgress::Begin(const TJobInfo& job, std::int64_t nowMs)
{
    *this = TBatchProgress();
    job_ = job;
    total_ = std::max<std::int64_t>(job.Bytes, 0);
    beganMs_ = nowMs;
}

void TBatchProgress::StartFile(std::int64_t size)
{
    // The previous file counts at its full size, whatever position was last reported.
    if (file_ > 0)
        ended_ += size_;
    ++file_;
    size_ = std::max<std::int64_t>(size, 0);
    position_ = 0;
}

void TBatchProgress::FileMoved(std::int64_t position, std::int64_t max)
{
    if (file_ == 0)
        return;
    if (max > 0 && max != size_) {
        // The total shifts by the file's correction: 1000 expected, with a file of 300 turning out
        // as 400, gives 1100. It never falls below the ended files plus this one.
        total_ = std::max<std::int64_t>(total_ + max - size_, ended_ + max);
        size_ = max;
    }
    position_ = std::clamp<std::int64_t>(position, 0, size_);
}

int TBatchProgress::Percent() const
{
    return total_ > 0 ? static_cast<int>(std::min<std::int64_t>(Done() * 100 / total_, 100)) : 0;
}

std::optional<double> TBatchProgress::Rate(std::int64_t nowMs) const
{
    if (nowMs <= beganMs_ || Done() <= 0)
        return std::nullopt;
    return Done() * 1000.0 / (nowMs - beganMs_);
}

std::optional<std::int64_t> TBatchProgress::SecondsLeft(std::int64_t nowMs) const
{
    const std::optional<double> rate = Rate(nowMs);
    if (!rate)
        return std::nullopt;
    // Rate gives only positive values, so the division holds; 100 bytes at 30 a second give 4.
    return static_cast<std::int64_t>(std::ceil(std::max<std::int64_t>(total_ - Done(), 0) / *rate));
}

std::string TBatchProgress::FileText() const
{
    return "File " + std::to_string(std::max<std::size_t>(file_, 1)) + " of " + std::to_string(job_.Files);
}

std::string TBatchProgress::BytesText(std::int64_t nowMs) const
{
    return TransferFiguresText(Done(), total_, Rate(nowMs), SecondsLeft(nowMs));
}

const char* DirectionText(TJobDirection direction)
{
    switch (direction) {
    case TJobDirection::FromDevice:
        return "From the device";
    case TJobDirection::ToDevice:
        return "To the device";
    case TJobDirection::Delete:
        break;
    }
    return "Deleting on the device";
}
