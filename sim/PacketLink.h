#pragma once
// The framing of the command protocol, device side. On the serial line a
// packet is a 2-byte big-endian length, the data and their 8-bit sum, each
// answered with ACK or NAK; on TCP a 4-byte little-endian length and the
// data, unanswered.

#include "sim/BlockTransfer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sim {

class TDeviceState;
class TLine;

// Judges a command packet's data; false refuses the command.
using TAcceptFn = std::function<bool(const std::string& data)>;

class TPacketLink {
public:
    virtual ~TPacketLink() = default;

    // One command packet, judged by accept. nullopt when it never came or
    // was refused: a refused packet is answered with NAK on the serial line
    // (the program sends it again, up to five times); on TCP, which has no
    // way to say no, the connection is closed (TLineClosed).
    [[nodiscard]] virtual std::optional<std::string> ReceivePacket(const TAcceptFn& accept) = 0;
    virtual void SendPacket(const std::string& data) = 0;
    // The largest answer the framing can carry.
    virtual std::size_t PacketLimit() const = 0;

    // A file or the screen to the program: blocks on the serial line, one
    // packet on TCP. False when the transfer failed.
    [[nodiscard]] virtual bool SendContents(const std::string& data) = 0;
    // A file of size bytes from the program, handed to sink cut to that size.
    [[nodiscard]] virtual bool ReceiveContents(std::uint32_t size, const TSinkFn& sink) = 0;
};

class TSerialLink : public TPacketLink {
public:
    TSerialLink(TLine& line, TDeviceState& device) : line_(line), device_(device) { }

    std::optional<std::string> ReceivePacket(const TAcceptFn& accept) override;
    void SendPacket(const std::string& data) override;
    std::size_t PacketLimit() const override { return 65535; }
    bool SendContents(const std::string& data) override;
    bool ReceiveContents(std::uint32_t size, const TSinkFn& sink) override;

private:
    // One frame, or nullopt when none came; good tells whether it was whole
    // and its sum right.
    std::optional<std::string> ReceiveFrame(int firstByteMs, bool& good);

    TLine& line_;
    TDeviceState& device_;
};

class TTcpLink : public TPacketLink {
public:
    TTcpLink(TLine& line, TDeviceState& device) : line_(line), device_(device) { }

    std::optional<std::string> ReceivePacket(const TAcceptFn& accept) override;
    void SendPacket(const std::string& data) override;
    std::size_t PacketLimit() const override { return 0xFFFFFFFF; }
    bool SendContents(const std::string& data) override;
    bool ReceiveContents(std::uint32_t size, const TSinkFn& sink) override;

private:
    std::uint32_t ReceiveLength();
    std::string ReceiveExactly(std::size_t count);

    TLine& line_;
    TDeviceState& device_;
};

} // namespace sim
