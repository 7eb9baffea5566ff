// The batch's figures from the files' steps alone: the file in flight, the
// bytes of the batch (corrected by a file's own size), rate and time left.

#include "app/BatchProgress.h"

#include <gtest/gtest.h>

namespace {

// One step of a batch at a time.
struct TStep {
    std::int64_t AtMs;
    std::int64_t Start = -1;    // a new file expected at this size; -1: none
    std::int64_t Position = -1; // the file in flight moved to here; -1: no move
    std::int64_t Max = 0;
    // What the batch says then.
    const char* File;
    const char* Bytes;
    int Percent;
};

struct TBatchCase {
    const char* Name;
    TJobInfo Job;
    std::vector<TStep> Steps;
};

class BatchProgressTest : public ::testing::TestWithParam<TBatchCase> { };

TEST_P(BatchProgressTest, SaysTheFileTheBytesTheRateAndTheTimeLeft)
{
    TBatchProgress batch;
    batch.Begin(GetParam().Job, 1000);
    for (const TStep& step : GetParam().Steps) {
        if (step.Start >= 0)
            batch.StartFile(step.Start);
        if (step.Position >= 0)
            batch.FileMoved(step.Position, step.Max);
        SCOPED_TRACE(step.AtMs);
        EXPECT_EQ(batch.FileText(), step.File);
        EXPECT_EQ(batch.BytesText(step.AtMs), step.Bytes);
        EXPECT_EQ(batch.Percent(), step.Percent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BatchProgressTest,
    ::testing::Values(
        TBatchCase{
            "ThreeFilesOut",
            {TJobDirection::FromDevice, 3, 3072},
            {{1000, -1, -1, 0, "File 1 of 3", "0 B of 3.0 KiB", 0},
             {1500, 1024, -1, 0, "File 1 of 3", "0 B of 3.0 KiB", 0},
             {2000, -1, 512, 1024, "File 1 of 3", "512 B of 3.0 KiB, 512 B/s, 0:05 left", 16},
             // A finished file counts whole, though its last report was short.
             {3000, 1024, -1, 0, "File 2 of 3", "1.0 KiB of 3.0 KiB, 512 B/s, 0:04 left", 33},
             {4000, 1024, 1024, 1024, "File 3 of 3", "3.0 KiB of 3.0 KiB, 1.0 KiB/s, 0:00 left", 100}}},
        // A file's transfer knows its size better than a listing's estimate.
        TBatchCase{"ASizeCorrectedByTheTransfer",
                   {TJobDirection::ToDevice, 2, 2000},
                   {{1000, 1000, -1, 0, "File 1 of 2", "0 B of 2.0 KiB", 0},
                    {2000, -1, 1500, 3000, "File 1 of 2", "1.5 KiB of 3.9 KiB, 1.5 KiB/s, 0:02 left", 37},
                    {3000, 1000, -1, 0, "File 2 of 2", "2.9 KiB of 3.9 KiB, 1.5 KiB/s, 0:01 left", 75}}},
        // A position past the file's end does not run the batch past its own.
        TBatchCase{"APositionPastTheEnd",
                   {TJobDirection::FromDevice, 1, 100},
                   {{1000, 100, 5000, 0, "File 1 of 1", "100 B of 100 B", 100}}},
        TBatchCase{"NothingToMove",
                   {TJobDirection::FromDevice, 2, 0},
                   {{1000, 0, -1, 0, "File 1 of 2", "0 B of 0 B", 0},
                    {9000, 0, -1, 0, "File 2 of 2", "0 B of 0 B", 0}}}),
    [](const auto& info) { return info.param.Name; });

TEST(BatchTextTest, TheDirectionReadsAsTheWindowShowsIt)
{
    EXPECT_STREQ(DirectionText(TJobDirection::FromDevice), "From the device");
    EXPECT_STREQ(DirectionText(TJobDirection::ToDevice), "To the device");
}

} // namespace
