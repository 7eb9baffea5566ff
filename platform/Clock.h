#pragma once
// Millisecond tick count and plain sleeps, as the link's timings are written.

#include <cstdint>

// Milliseconds since an arbitrary fixed point; never goes backwards.
std::int64_t GetTickCount();

// Blocks the calling thread for ms milliseconds.
void Sleep(int ms);
