#include "platform/Deadline.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>
#include <limits>

// No test waits for a deadline to pass: each is placed in the past or far in
// the future with an explicit start.
TEST(Deadline, WhatIsLeftNeverGoesBelowZero)
{
    const std::int64_t now = GetTickCount();
    struct TCase {
        const char* name;
        std::int64_t start;
        std::int64_t limit;
    };
    const TCase passed[] = {
        {"started long ago", now - 60000, 1000},
        {"no time at all", now, 0},
        {"a negative limit", now, -500},
        {"a negative limit started in the future", now + 1000, -5000},
    };
    for (const TCase& c : passed) {
        const TDeadline deadline(c.start, c.limit);
        EXPECT_EQ(deadline.RemainingMs(), 0) << c.name;
        EXPECT_EQ(deadline.RemainingPollMs(), 0) << c.name;
        EXPECT_TRUE(deadline.Expired()) << c.name;
    }
}

TEST(Deadline, AFutureDeadlineIsBoundedByItsLimit)
{
    const TDeadline deadline(3'600'000);
    EXPECT_FALSE(deadline.Expired());
    EXPECT_GT(deadline.RemainingMs(), 0);
    EXPECT_LE(deadline.RemainingMs(), 3'600'000);

    // Beyond what poll() takes, the poll time-out stays the largest it can be.
    const TDeadline far(std::numeric_limits<std::int64_t>::max() / 4);
    EXPECT_EQ(far.RemainingPollMs(), std::numeric_limits<int>::max());
}

TEST(Deadline, TheEarlierOfTwoBoundsAWait)
{
    const std::int64_t now = GetTickCount();
    const TDeadline soon(now - 10, 5);
    const TDeadline later(now, 3'600'000);
    EXPECT_TRUE(TDeadline::Earlier(soon, later).Expired());
    EXPECT_TRUE(TDeadline::Earlier(later, soon).Expired());
    EXPECT_FALSE(TDeadline::Earlier(later, later).Expired());
}
