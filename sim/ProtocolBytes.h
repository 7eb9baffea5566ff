#pragma once
// The control bytes of the device's line protocol.

namespace sim {

inline constexpr char kSOH = 0x01;
inline constexpr char kSTX = 0x02;
inline constexpr char kEOT = 0x04;
inline constexpr char kACK = 0x06;
inline constexpr char kNAK = 0x15;
inline constexpr char kCAN = 0x18;

} // namespace sim
