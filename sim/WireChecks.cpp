/*
 * Works out an 8-bit sum and two bitwise CRCs over a run of bytes, and turns 32-bit numbers into
 * little-endian bytes and back. The functions keep no state, and an empty run gives 0 from each
 * check.
 */
#include "sim/WireChecks.h"

namespace sim {

std::uint8_t Sum8(std::string_view bytes)
{
    std::uint8_t sum = 0;
    for (const char c : bytes)
        sum = static_cast<std::uint8_t>(sum + static_cast<unsigned char>(c));
    return sum;
}

std::uint16_t CrcArc16(std::string_view bytes)
{
    std::uint16_t crc = 0;
    for (const char c : bytes) {
        // The reflected form takes the byte in at the low end and shifts right.
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::uint16_t CrcXmodem(std::string_view bytes)
{
    std::uint16_t crc = 0;
    for (const char c : bytes) {
        // Here the byte enters at the high end and the register shifts left.
        crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

std::string EncodeLE32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    // Lowest byte first: 0x01020304 becomes 04 03 02 01.
    for (int k = 0; k < 4; ++k)
        bytes[k] = static_cast<char>(value >> (8 * k));
    return bytes;
}

std::uint32_t DecodeLE32(std::string_view bytes)
{
    std::uint32_t value = 0;
    // Starts at the highest byte; bytes must hold at least 4.
    for (int k = 3; k >= 0; --k)
        value = value << 8 | static_cast<unsigned char>(bytes[k]);
    return value;
}

} // namespace sim
