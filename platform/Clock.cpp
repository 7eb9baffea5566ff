/*
 * Reads the monotonic clock in whole milliseconds, and sleeps, returning at once for zero or
 * negative times.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

std::int64_t GetTickCount()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Sleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
