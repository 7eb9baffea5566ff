#pragma once
// Integers and check values as they travel on the device's wire: the 8-bit
// sum and the two CRC-16s of packets and blocks, and the little-endian
// integers of command packets and chunk headers (the serial packet's length
// alone goes high byte first).

#include <cstdint>
#include <string>
#include <string_view>

// The sum of the bytes modulo 256.
std::uint8_t Sum8(std::string_view bytes);

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final
// inversion (the blocks of a file sent to the device).
std::uint16_t CrcArc16(std::string_view bytes);

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit
// first, no final inversion (the boot loader's image blocks).
std::uint16_t CrcXModem16(std::string_view bytes);

std::string EncodeLE16(std::uint16_t value);
std::string EncodeBE16(std::uint16_t value);
std::string EncodeLE32(std::uint32_t value);

// The little-endian number held by bytes, of at most four bytes.
std::uint32_t DecodeLE(std::string_view bytes);
// The first four bytes of bytes, little-endian; bytes must hold four.
std::uint32_t DecodeLE32(std::string_view bytes);
