#pragma once
// A time limit for a wait: a start and a limit in milliseconds on the tick
// count. What is left never goes below zero, so it can be handed to poll().

#include "platform/Clock.h"

#include <algorithm>
#include <cstdint>
#include <limits>

class TDeadline {
public:
    // Starts now.
    explicit TDeadline(std::int64_t limitMs) : TDeadline(GetTickCount(), limitMs) { }
    // Starts at startMs (a tick count) and passes limitMs later.
    TDeadline(std::int64_t startMs, std::int64_t limitMs) : end_(startMs + limitMs) { }

    // Milliseconds left, 0 once the deadline has passed.
    std::int64_t RemainingMs() const { return std::max<std::int64_t>(end_ - GetTickCount(), 0); }

    // The milliseconds left as a poll() time-out.
    int RemainingPollMs() const
    {
        return static_cast<int>(std::min<std::int64_t>(RemainingMs(), std::numeric_limits<int>::max()));
    }

    bool Expired() const { return RemainingMs() == 0; }

    // The earlier of two deadlines: a wait bounded by both.
    static TDeadline Earlier(const TDeadline& a, const TDeadline& b)
    {
        TDeadline earlier = a;
        earlier.end_ = std::min(a.end_, b.end_);
        return earlier;
    }

private:
    std::int64_t end_;
};
