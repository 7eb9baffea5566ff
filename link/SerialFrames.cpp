/*
 * Builds and checks serial frames in memory, without touching the port; the caller does the
 * reading, acknowledging and repeating.
 */
#include "link/SerialFrames.h"

#include "link/SerialChannel.h"
#include "platform/WireBytes.h"

std::string SerialPacketFrame(std::string_view data)
{
    std::string frame;
    frame.reserve(data.size() + 3);
    frame += EncodeBE16(static_cast<std::uint16_t>(data.size())); // the length, high byte first
    frame += data;
    frame += static_cast<char>(Sum8(data));
    return frame;
}

TAnswerHeader ParseAnswerHeader(char high, char low)
{
    // As a length, 'V' would mean at least 22016 bytes, beyond the limit anyway.
    if (high == 'V')
        return {true, 0};
    const std::size_t size = static_cast<unsigned char>(high) * 256u + static_cast<unsigned char>(low);
    return {false, size < kMaxSerialAnswer ? size : kMaxSerialAnswer};
}

bool AnswerIntact(std::string_view data, char sum)
{
    return static_cast<std::uint8_t>(sum) == Sum8(data);
}

TBlockCheck CheckBlockBody(std::string_view body, std::uint8_t number)
{
    // The size test comes first, as size() - 3 would wrap around on a shorter body.
    if (body.size() < 3 || !AnswerIntact(body.substr(2, body.size() - 3), body.back()))
        return TBlockCheck::BadSum;
    // Block 1 must carry 1 and 254.
    if (static_cast<std::uint8_t>(body[0]) != number || static_cast<std::uint8_t>(body[1]) != 255 - number)
        return TBlockCheck::BadNumber;
    return TBlockCheck::Accepted;
}
