// The wire's check values against their published check values, and the
// byte orders of its integers. The program and the simulated device share
// these, so only known values can catch a fault in them.

#include "platform/WireBytes.h"

#include <gtest/gtest.h>

namespace {

TEST(WireBytes, ChecksGiveTheirKnownValues)
{
    EXPECT_EQ(Sum8("abc"), 0x26);
    EXPECT_EQ(Sum8(""), 0);
    EXPECT_EQ(Sum8(std::string(2, '\x80')), 0);
    EXPECT_EQ(Sum8(std::string(1024, 'A')), 0x00);

    EXPECT_EQ(CrcArc16("123456789"), 0xBB3D);
    EXPECT_EQ(CrcArc16(""), 0);
    EXPECT_EQ(CrcArc16(std::string(1024, 'A')), 0x1884);

    EXPECT_EQ(CrcXModem16("123456789"), 0x31C3);
    EXPECT_EQ(CrcXModem16(""), 0);
    EXPECT_EQ(CrcXModem16(std::string("\x80\x00", 2)), 0x1B98); // bits high first, no reflection
}

// A bit-by-bit CRC-16/XMODEM as its definition reads, against the table.
std::uint16_t XModemByBits(std::string_view bytes)
{
    std::uint16_t crc = 0;
    for (const unsigned char c : bytes) {
        crc ^= static_cast<std::uint16_t>(c << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

TEST(WireBytes, TheXModemTableAgreesWithTheBitwiseDefinitionForEveryByte)
{
    for (int value = 0; value < 256; ++value) {
        const std::string bytes = {'x', static_cast<char>(value), 'y'};
        ASSERT_EQ(CrcXModem16(bytes), XModemByBits(bytes)) << value;
    }
}

TEST(WireBytes, IntegersGoInTheirByteOrder)
{
    EXPECT_EQ(EncodeLE32(1029), std::string("\x05\x04\x00\x00", 4));
    EXPECT_EQ(EncodeLE32(0xA1B2C3D4), "\xD4\xC3\xB2\xA1");
    EXPECT_EQ(EncodeLE16(0x1884), "\x84\x18");
    EXPECT_EQ(EncodeBE16(0x31C3), "\x31\xC3");
    EXPECT_EQ(EncodeBE16(1027), std::string("\x04\x03", 2));

    EXPECT_EQ(DecodeLE32("\xD4\xC3\xB2\xA1 and more"), 0xA1B2C3D4u);
    EXPECT_EQ(DecodeLE(std::string("\x05\x04\x00", 3)), 1029u);
    EXPECT_EQ(DecodeLE("\xFF"), 255u);
    EXPECT_EQ(DecodeLE(""), 0u);
    for (const std::uint32_t value : {0u, 1u, 0x80u, 0xFFFFFFFFu, 0x7F00FF01u})
        EXPECT_EQ(DecodeLE32(EncodeLE32(value)), value);
}

} // namespace
