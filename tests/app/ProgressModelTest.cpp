// The progress model fed report by report, with the time of each given, as a
// table: what a display shows after each step.

#include "app/ProgressModel.h"

#include <gtest/gtest.h>

namespace {

constexpr auto E = TReportKind::Error;
constexpr auto S = TReportKind::Status;
constexpr auto P = TReportKind::Progress;
constexpr auto F = TReportKind::Finished;
constexpr auto kBytes = TProgressUnit::Bytes;
constexpr auto kBlocks = TProgressUnit::Blocks;

// One report as the model receives it, with the time at which it comes. The tests pass the time
// in, so rates do not depend on how fast they run.
struct TStep {
    TReportKind kind;
    const char* text;
    std::int64_t position;
    std::int64_t max;
    TProgressUnit unit;
    std::int64_t nowMs;
};

// What the model must show after the last step only. A negative number stands for a value that
// must be absent, which differs from zero.
struct TExpected {
    TProgressPhase phase;
    TProgressOutcome outcome;
    int percent;
    double rate;              // < 0: none yet
    std::int64_t secondsLeft; // < 0: none yet
    std::int64_t endedMoved;  // < 0: no phase ended by this step
};

// The members after the expected state have defaults, so a row stops where the rest does not
// matter. The unit is compared only when the last step ended a phase.
struct TCase {
    const char* name;
    std::vector<TStep> steps;
    TExpected after;
    const char* text = "";
    const char* lastError = "";
    TProgressUnit unit = kBytes;
};

// In RateFromTheFirstProgress 2048 bytes move between 5000 and 6000 ms, so the rate is 2048 a
// second and the other 8192 bytes need 4 seconds. Percentages drop the fraction: 1024 of 3000 is
// 34. When a status ends a phase in bytes, one block of 1024 is added but never past the end: 4096
// gives 5120, while 1024 of 1500 gives 1500. Phases counted in blocks get nothing added, so 64
// stays 64.
const TCase kCases[] = {
    {"NothingYet",
     {{S, "Waiting for synchronization", 0, 0, kBytes, 0}},
     {TProgressPhase::Waiting, TProgressOutcome::Running, 0, -1, -1, -1},
     "Waiting for synchronization"},
    // The rate counts from the first progress report, not from the dialog.
    {"RateFromTheFirstProgress",
     {{S, "Copying a", 0, 0, kBytes, 0}, {P, "", 0, 10240, kBytes, 5000}, {P, "", 2048, 10240, kBytes, 6000}},
     {TProgressPhase::Moving, TProgressOutcome::Running, 20, 2048, 4, -1},
     "Copying a"},
    {"TimeLeftRoundsUp",
     {{P, "", 0, 3000, kBytes, 0}, {P, "", 1000, 3000, kBytes, 3000}},
     {TProgressPhase::Moving, TProgressOutcome::Running, 33, 1000.0 / 3, 6, -1}},
    {"NoRateWithinTheSameMillisecond",
     {{P, "", 0, 3000, kBytes, 100}, {P, "", 1024, 3000, kBytes, 100}},
     {TProgressPhase::Moving, TProgressOutcome::Running, 34, -1, -1, -1}},
    // A phase's last report is a block short of what it moved.
    {"StatusEndsAPhaseOneBlockOn",
     {{P, "", 0, 10240, kBytes, 0},
      {P, "", 4096, 10240, kBytes, 1000},
      {S, "a sent at 4 Kbyte/s", 0, 0, kBytes, 2000}},
     {TProgressPhase::Waiting, TProgressOutcome::Running, 0, -1, -1, 5120},
     "a sent at 4 Kbyte/s"},
    {"StatusEndsAPhaseAtItsEnd",
     {{P, "", 0, 1500, kBytes, 0}, {P, "", 1024, 1500, kBytes, 1000}, {S, "done", 0, 0, kBytes, 2000}},
     {TProgressPhase::Waiting, TProgressOutcome::Running, 0, -1, -1, 1500},
     "done"},
    {"BlocksAreCountedAsTheyCome",
     {{S, "Erasing system", 0, 0, kBytes, 0},
      {P, "Erasing system\r\n50%", 64, 127, kBlocks, 1000},
      {S, "Downloading the system", 0, 0, kBytes, 2000}},
     {TProgressPhase::Waiting, TProgressOutcome::Running, 0, -1, -1, 64},
     "Downloading the system",
     "",
     kBlocks},
    {"ErrorsDoNotEndAPhase",
     {{P, "", 0, 4096, kBytes, 0},
      {E, "Error (ACK Expected, 67 Received)", 0, 0, kBytes, 10},
      {P, "", 1024, 4096, kBytes, 1000}},
     {TProgressPhase::Moving, TProgressOutcome::Running, 25, 1024, 3, -1},
     "Error (ACK Expected, 67 Received)",
     "Error (ACK Expected, 67 Received)"},
    {"FinishedAfterProgressCompletes",
     {{P, "", 0, 1024, kBytes, 0}, {S, "a sent at 1 Kbyte/s", 0, 0, kBytes, 10}, {F, "", 0, 0, kBytes, 20}},
     {TProgressPhase::Finished, TProgressOutcome::Completed, 0, -1, -1, -1},
     "a sent at 1 Kbyte/s"},
    {"FinishedRightAfterAnErrorFails",
     {{P, "", 0, 4096, kBytes, 0},
      {E, "Error (Device aborted)", 0, 0, kBytes, 10},
      {F, "", 0, 0, kBytes, 20}},
     {TProgressPhase::Finished, TProgressOutcome::Failed, 0, -1, -1, -1},
     "Error (Device aborted)",
     "Error (Device aborted)"},
    {"AnErrorMendedLaterStillCompletes",
     {{E, "Error (CRC failled!)", 0, 0, kBytes, 0},
      {S, "a Received at 1 Kbyte/s", 0, 0, kBytes, 10},
      {F, "", 0, 0, kBytes, 20}},
     {TProgressPhase::Finished, TProgressOutcome::Completed, 0, -1, -1, -1},
     "a Received at 1 Kbyte/s",
     "Error (CRC failled!)"},
};

class ProgressModelTest : public ::testing::TestWithParam<TCase> { };

// Feeds all the steps of one case to a fresh model and then compares everything a display could
// ask for. Begin comes first, as it would for a real transfer.
TEST_P(ProgressModelTest, ShowsWhatTheReportsTell)
{
    const TCase& c = GetParam();
    TProgressModel model;
    model.Begin();
    std::int64_t now = 0;
    for (const TStep& s : c.steps) {
        model.Apply(s.text, s.kind, s.position, s.max, s.unit, s.nowMs);
        // The rate and the time left are asked for at the moment of the last report.
        now = s.nowMs;
    }
    EXPECT_EQ(model.Phase(), c.after.phase);
    EXPECT_EQ(model.Outcome(), c.after.outcome);
    EXPECT_EQ(model.Percent(), c.after.percent);
    EXPECT_EQ(model.Text(), c.text);
    EXPECT_EQ(model.LastError(), c.lastError);
    // Both values are missing together, since the time left is worked out from the rate.
    if (c.after.rate < 0) {
        EXPECT_FALSE(model.Rate(now));
        EXPECT_FALSE(model.SecondsLeft(now));
    } else {
        // ASSERT stops here when there is no rate, as the next line dereferences it.
        ASSERT_TRUE(model.Rate(now));
        // Compared with a small tolerance, because a rate such as 1000.0 / 3 has no exact binary
        // form.
        EXPECT_DOUBLE_EQ(*model.Rate(now), c.after.rate);
        EXPECT_EQ(model.SecondsLeft(now), c.after.secondsLeft);
    }
    // An ended phase is shown only after the report that ended it. In
    // FinishedAfterProgressCompletes the status ends the phase, and the Finished report that
    // follows leaves none to show.
    if (c.after.endedMoved < 0) {
        EXPECT_FALSE(model.EndedPhase());
    } else {
        ASSERT_TRUE(model.EndedPhase());
        EXPECT_EQ(model.EndedPhase()->Moved, c.after.endedMoved);
        EXPECT_EQ(model.EndedPhase()->Unit, c.unit);
    }
}

// Test names must be unique and made of letters and digits, which is why the rows are named like
// "TimeLeftRoundsUp".
INSTANTIATE_TEST_SUITE_P(Table, ProgressModelTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressModel, CancelHoldsAgainstTheLaterReportsAndBeginStartsAfresh)
{
    TProgressModel model;
    model.Begin();
    model.Apply("", TReportKind::Progress, 0, 4096, kBytes, 0);
    // The error and the finish that follow would otherwise make the outcome Failed, as in
    // FinishedRightAfterAnErrorFails. The cancel has to win over them, while the error's text is
    // still kept.
    model.Cancel();
    model.Apply("Error (Aborted by user)", TReportKind::Error, 0, 0, kBytes, 10);
    model.Apply("", TReportKind::Finished, 0, 0, kBytes, 20);
    EXPECT_EQ(model.Outcome(), TProgressOutcome::Cancelled);
    EXPECT_EQ(model.LastError(), "Error (Aborted by user)");

    // The same model serves the next transfer, so the outcome, the phase and the last error must
    // all be cleared.
    model.Begin();
    EXPECT_EQ(model.Outcome(), TProgressOutcome::Running);
    EXPECT_EQ(model.Phase(), TProgressPhase::Waiting);
    EXPECT_EQ(model.LastError(), "");
}

} // namespace
