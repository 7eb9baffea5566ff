#pragma once
// The scope of a job: the transfers of several files the user started as one
// (a copy, paste or drop of many files) share one progress display, with one
// Cancel for them all. Open one around a loop of transfers and call Next
// before each file:
//
//     TTransferJob job(device.Host(), {TJobDirection::FromDevice, items.size(), bytes});
//     for (const auto& item : items) {
//         job.Next(item.Size); // raises TCancelled once the user cancelled
//         ... one transfer ...
//     }
//
// Scopes nest: one opened inside another (a folder's files within the copy
// of several folders) is part of the outer job, whose count and bytes must
// then cover the inner files too; its Next still counts the file.

#include "link/Host.h"

#include <cstdint>

class TTransferJob {
public:
    TTransferJob(THost& host, const TJobInfo& job);
    ~TTransferJob();
    TTransferJob(const TTransferJob&) = delete;
    TTransferJob& operator=(const TTransferJob&) = delete;

    // The next file, expected at that many bytes, is about to go; raises
    // TCancelled when the user has cancelled the job, so it does not start.
    void Next(std::int64_t expectedBytes);

private:
    THost& host_;
    bool outer_; // this scope opened the job and ends it
};
