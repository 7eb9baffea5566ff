#pragma once
// The checks the device computes over packets and blocks. The device keeps
// its own copies so that it never agrees with the program by sharing a bug.

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// Sum of the bytes modulo 256.
std::uint8_t Sum8(std::string_view bytes);

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0 (file blocks).
std::uint16_t CrcArc16(std::string_view bytes);

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit
// first (the boot loader's image blocks).
std::uint16_t CrcXmodem(std::string_view bytes);

std::string EncodeLE32(std::uint32_t value);
std::uint32_t DecodeLE32(std::string_view bytes); // the first 4 bytes

} // namespace sim
