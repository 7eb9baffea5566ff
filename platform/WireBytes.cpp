/*
 * Turns integers into wire bytes and back and computes check values over blocks of bytes. Both CRC
 * tables are built at compile time by taking each byte value through eight bit steps, so the CRC
 * functions need one lookup per byte. Nothing is kept between calls: a check value covers exactly
 * the bytes of one call.
 */
#include "platform/WireBytes.h"

#include <array>
#include <cassert>

namespace {

// One step of each CRC per byte value: the bytes of a block go through a
// table rather than bit by bit.
constexpr std::array<std::uint16_t, 256> ArcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte starts at the low end, since this CRC shifts right and tests bit 0.
        auto crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> XModemTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte starts at the top because this CRC shifts left: for 1, 0x0100 reaches 0x8000
        // after seven shifts and the eighth gives 0x1021.
        auto crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kArcTable = ArcTable();
constexpr std::array<std::uint16_t, 256> kXModemTable = XModemTable();

} // namespace

std::uint8_t Sum8(std::string_view bytes)
{
    std::uint8_t sum = 0;
    for (const unsigned char c : bytes)
        sum = static_cast<std::uint8_t>(sum + c);
    return sum;
}

std::uint16_t CrcArc16(std::string_view bytes)
{
    std::uint16_t crc = 0;
    for (const unsigned char c : bytes)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kArcTable[(crc ^ c) & 0xFF]);
    return crc;
}

std::uint16_t CrcXModem16(std::string_view bytes)
{
    std::uint16_t crc = 0;
    // The high byte leaving crc, mixed with the new byte, picks the entry that stands for its
    // eight shifts.
    for (const unsigned char c : bytes)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kXModemTable[((crc >> 8) ^ c) & 0xFF]);
    return crc;
}

std::string EncodeLE16(std::uint16_t value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string EncodeBE16(std::uint16_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string EncodeLE32(std::uint32_t value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

std::uint32_t DecodeLE(std::string_view bytes)
{
    assert(bytes.size() <= 4);
    std::uint32_t value = 0;
    // Goes from the last byte down so that the first ends lowest: 34 12 gives 0x12, then 0x1234.
    // No bytes give 0. Without the cast a negative char would spread its sign over the higher
    // bits.
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::uint32_t DecodeLE32(std::string_view bytes)
{
    assert(bytes.size() >= 4);
    return DecodeLE(bytes.substr(0, 4));
}
