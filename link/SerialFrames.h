#pragma once
// The frames of the serial line: command and answer packets (2-byte
// big-endian length, the data, Sum8 of the data) and the numbered blocks of a
// transfer (number, 255 minus the number, the data, Sum8 of the data).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A serial answer is received into at most this many data bytes.
inline constexpr std::size_t kMaxSerialAnswer = 10000;

// The frame of a packet of at most 65535 bytes.
std::string SerialPacketFrame(std::string_view data);

// What the first two bytes of an answer announce.
struct TAnswerHeader {
    // 'V' first: the boot loader's answer, which stands for an empty one.
    bool UpgradeMode = false;
    // The data bytes to read before the sum: the announced length, cut to
    // kMaxSerialAnswer (such an answer then fails its sum).
    std::size_t DataLength = 0;
};
TAnswerHeader ParseAnswerHeader(char high, char low);

// True when sum is the check byte of data.
bool AnswerIntact(std::string_view data, char sum);

// A block body (number, complement, data, sum) against the number expected.
enum class TBlockCheck {
    Accepted,
    BadNumber, // the sum holds, the number or its complement does not
    BadSum,
};
TBlockCheck CheckBlockBody(std::string_view body, std::uint8_t number);
