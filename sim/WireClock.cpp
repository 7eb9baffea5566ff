/*
 * Works out when bytes leave a paced wire, from the moment it was last busy.
 */
#include "sim/WireClock.h"

#include <algorithm>

namespace sim {

TWireClock::TWireClock(int bytesPerSecond)
    : nanosPerByte_(bytesPerSecond > 0 ? 1'000'000'000LL / bytesPerSecond : 0)
{
}

TTimePoint TWireClock::Pass(std::size_t count, TTimePoint now)
{
    if (!Paced())
        return now;
    // Taking the later moment queues bytes behind earlier ones, yet idle time earns no credit.
    busyUntil_ =
        std::max(busyUntil_, now) + std::chrono::nanoseconds(nanosPerByte_ * static_cast<long long>(count));
    return busyUntil_;
}

} // namespace sim
