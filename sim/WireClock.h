#pragma once
// The timing of a serial wire that carries a fixed number of bytes per
// second: bytes handed to it queue behind those still on the way.

#include <chrono>
#include <cstddef>

namespace sim {

using TTimePoint = std::chrono::steady_clock::time_point;

class TWireClock {
public:
    // 0 bytes per second: an ideal wire that takes no time.
    explicit TWireClock(int bytesPerSecond);

    // The moment the last of count bytes, handed over at now, has gone through.
    TTimePoint Pass(std::size_t count, TTimePoint now);

    bool Paced() const { return nanosPerByte_ > 0; }

private:
    long long nanosPerByte_;
    TTimePoint busyUntil_{};
};

// 115200 baud with 8 data bits, no parity and one stop bit: 10 bits a byte.
inline constexpr int kSerialBytesPerSecond = 11520;

} // namespace sim
