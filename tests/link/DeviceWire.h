#pragma once
// The device's side of the wire, as tests write and check it: serial command
// packets, TCP/IP packets and blocks.

#include "link/SerialChannel.h"

#include <cstdint>
#include <initializer_list>
#include <string>

inline std::string Bytes(std::initializer_list<int> bytes)
{
    std::string text;
    for (int b : bytes)
        text += static_cast<char>(b);
    return text;
}

// A serial command packet: length high, length low, data, Sum8.
inline std::string Frame(const std::string& data)
{
    std::string frame;
    frame += static_cast<char>(data.size() >> 8);
    frame += static_cast<char>(data.size() & 0xFF);
    return frame + data + static_cast<char>(Sum8(data));
}

// A TCP/IP packet: 4-byte little-endian length, data.
inline std::string TcpPacket(const std::string& data)
{
    return EncodeLE32(static_cast<std::uint32_t>(data.size())) + data;
}

// A block as the device sends it, in checksum mode; data is 128 or 1024 bytes.
inline std::string DeviceBlock(int number, const std::string& data)
{
    const char header = data.size() == 128 ? SOH : STX;
    return std::string{header, static_cast<char>(number), static_cast<char>(255 - number)} + data +
           static_cast<char>(Sum8(data));
}
