/*
 * Ties the observer's calls to the job's lifetime. Progress is updated before JobBegan and
 * JobFileStarted, so an observer reads current figures.
 */
#include "app/TransferJob.h"

#include "app/DeviceError.h"
#include "platform/Clock.h"

TTransferJob::TTransferJob(const TJobInfo& info, TJobObserver* observer) : info_(info), observer_(observer)
{
    progress_.Begin(info_, GetTickCount());
    if (observer_)
        observer_->JobBegan(*this);
}

TTransferJob::~TTransferJob()
{
    if (observer_)
        observer_->JobEnded(*this);
}

void TTransferJob::Next(std::int64_t expectedBytes)
{
    // Checked first, so a cancelled job leaves its progress and observer untouched.
    if (cancelled_)
        throw TCancelled();
    progress_.StartFile(expectedBytes);
    if (observer_)
        observer_->JobFileStarted(*this);
}
