#pragma once
// A job: the transfers of several files the user started as one (a copy,
// paste or drop of many files, a folder's files), with one progress display
// and one Cancel. The job owns what it is: its files and bytes, how many are
// done, its figures (TBatchProgress) and its cancel. A face only watches it,
// through a TJobObserver (the window's progress dialog, the console's bar,
// the mount's log), and may cancel it. TFileService opens the jobs of its
// calls; a caller runs several calls as one job with TFileService::AsOneJob.

#include "app/BatchProgress.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class TTransferJob;

// What a face implements to show a job. Called on the thread that runs the
// job, which is the user-interface thread.
class TJobObserver {
public:
    virtual ~TJobObserver() = default;
    // The job has begun; the reference stays good until JobEnded.
    virtual void JobBegan(TTransferJob& job) = 0;
    // Its next file is about to go (job.Progress().FileNumber()).
    virtual void JobFileStarted(TTransferJob& job) = 0;
    // The job ends, done, cancelled or stopped by a failure.
    virtual void JobEnded(TTransferJob& job) = 0;
};

class TTransferJob {
public:
    // observer may be null: a job nobody shows.
    TTransferJob(const TJobInfo& info, TJobObserver* observer);
    ~TTransferJob();
    TTransferJob(const TTransferJob&) = delete;
    TTransferJob& operator=(const TTransferJob&) = delete;

    const TJobInfo& Info() const { return info_; }

    // The next file, expected at that many bytes, is about to go; raises
    // TCancelled when the job is cancelled, so that it does not start.
    void Next(std::int64_t expectedBytes);
    // The file in flight arrived, or went, whole.
    void FileDone()
    {
        ++done_;
        progress_.FileEnded();
    }
    // Files done so far.
    std::size_t Done() const { return done_; }

    // The bytes of the file in flight, as its own transfer reports them to
    // the face (the link's reports go to the host, which the face is).
    void FileMoved(std::int64_t position, std::int64_t max) { progress_.FileMoved(position, max); }
    const TBatchProgress& Progress() const { return progress_; }

    // Safe from any thread (a signal's watcher): no further file starts. The
    // face that cancels also ends the file in flight, as its Cancel does.
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }

private:
    const TJobInfo info_;
    TJobObserver* const observer_;
    TBatchProgress progress_;
    std::size_t done_ = 0;
    std::atomic<bool> cancelled_{false};
};
