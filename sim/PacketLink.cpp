#include "sim/PacketLink.h"

#include "sim/DeviceState.h"
#include "platform/Error.h"
#include "sim/Line.h"
#include "sim/ProtocolBytes.h"
#include "platform/WireBytes.h"

#include <algorithm>

namespace sim {

namespace {

// The program sends a packet right after its command byte, and again after a
// refusal once it has drained the line.
constexpr int kPacketWaitMs = 3000;
constexpr int kResendWaitMs = 5000;
constexpr int kByteGapMs = 1000;
// The program sends a refused packet five times in all.
constexpr int kPacketTries = 5;
// The program may wait for a missing answer byte for up to 30 ms per byte
// before it refuses an answer.
constexpr int kAnswerReplyMs = 60000;
constexpr int kAnswerSends = 10;
// TCP: what a command packet that is not a file may hold, and how long the
// program may stall in the middle of a packet.
constexpr std::uint32_t kTcpCommandLimit = 1 << 20;
constexpr int kTcpGapMs = 30000;
constexpr std::size_t kTcpPiece = 65536;
// A trickling line: noise that reads as a long answer (0xA5A5 announces more
// than the program takes), far below the line's rate.
constexpr char kNoise = '\xA5';
constexpr int kTrickleGapMs = 100;
// TCP: a trickling answer announces this much, then sends a byte at a time,
// each well within the program's bound on silence.
constexpr std::uint32_t kTcpTrickleLength = 1000;
constexpr int kTcpTrickleGapMs = 2000;

// Hands bytes to sink until size of them have gone; the rest is filler.
class TCutSink {
public:
    TCutSink(std::uint32_t size, const TSinkFn& sink) : left_(size), sink_(sink) { }
    void operator()(std::string_view bytes)
    {
        const std::size_t count = std::min<std::size_t>(bytes.size(), left_);
        if (count > 0)
            sink_(bytes.substr(0, count));
        left_ -= count;
    }

private:
    std::size_t left_;
    const TSinkFn& sink_;
};

} // namespace

std::optional<std::string> TSerialLink::ReceiveFrame(int firstByteMs, bool& good)
{
    good = false;
    const int high = line_.ReadByte(firstByteMs);
    if (high < 0)
        return std::nullopt;
    const int low = line_.ReadByte(kByteGapMs);
    if (low < 0)
        return std::string();
    const std::size_t size = static_cast<std::size_t>(high) << 8 | static_cast<std::size_t>(low);
    std::string data = line_.Read(size, kByteGapMs);
    const int sum = data.size() == size ? line_.ReadByte(kByteGapMs) : -1;
    good = sum >= 0 && sum == Sum8(data);
    return data;
}

std::optional<std::string> TSerialLink::ReceivePacket(const TAcceptFn& accept)
{
    for (int tries = 0; tries < kPacketTries; ++tries) {
        bool good = false;
        const std::optional<std::string> data =
            ReceiveFrame(tries == 0 ? kPacketWaitMs : kResendWaitMs, good);
        if (!data) {
            device_.Log("no packet came");
            return std::nullopt;
        }
        if (!good)
            device_.Log("packet damaged, NAK");
        else if (TSimFaults::Take(device_.Faults().nakPackets))
            device_.Log("packet refused by fault, NAK");
        else if (accept(*data)) {
            line_.Write(std::string(1, kACK));
            return data;
        }
        line_.Write(std::string(1, kNAK));
    }
    return std::nullopt;
}

void TSerialLink::SendPacket(const std::string& data)
{
    if (data.size() > PacketLimit())
        throw TError("an answer of " + std::to_string(data.size()) + " bytes does not fit a serial packet");
    std::string frame;
    frame += EncodeBE16(static_cast<std::uint16_t>(data.size())); // the length, high byte first
    frame += data;
    frame += static_cast<char>(Sum8(data));
    TSimFaults& faults = device_.Faults();
    if (TSimFaults::CountDown(faults.trickleAnswerAt)) {
        device_.Log("answer replaced by a trickle of noise, by fault");
        for (;;) {
            line_.Write(std::string(1, kNoise));
            line_.Pause(kTrickleGapMs);
        }
    }
    const int drop = faults.dropAnswerBytes.exchange(0);
    for (int sends = 0; sends < kAnswerSends; ++sends) {
        std::string sent = frame;
        if (TSimFaults::Take(faults.answerBadSum))
            sent.back() = static_cast<char>(sent.back() + 1);
        if (sends == 0 && drop > 0)
            sent.resize(sent.size() - std::min<std::size_t>(sent.size(), static_cast<std::size_t>(drop)));
        line_.Write(sent);
        const int answer = line_.ReadByte(kAnswerReplyMs + 30 * static_cast<int>(frame.size()));
        if (answer == kNAK)
            continue;
        // Anything else than ACK is the program's next command: it gave up on this answer.
        if (answer >= 0 && answer != kACK)
            line_.Unread(static_cast<char>(answer));
        return;
    }
}

bool TSerialLink::SendContents(const std::string& data)
{
    return SendBlocks(line_, device_, data);
}

bool TSerialLink::ReceiveContents(std::uint32_t size, const TSinkFn& sink)
{
    const bool checksum = device_.Options().putChecksum;
    TCutSink cut(size, sink);
    return ReceiveBlocks(line_, device_, checksum ? kNAK : 'C',
                         checksum ? TBlockCheck::Sum8 : TBlockCheck::CrcArc16,
                         [&](std::string_view bytes) { cut(bytes); });
}

std::uint32_t TTcpLink::ReceiveLength()
{
    return DecodeLE32(ReceiveExactly(4));
}

std::string TTcpLink::ReceiveExactly(std::size_t count)
{
    std::string bytes = line_.Read(count, kTcpGapMs);
    if (bytes.size() != count)
        throw TLineClosed("the program stopped in the middle of a packet");
    return bytes;
}

std::optional<std::string> TTcpLink::ReceivePacket(const TAcceptFn& accept)
{
    const std::uint32_t size = ReceiveLength();
    if (size > kTcpCommandLimit)
        throw TLineClosed("a command packet of " + std::to_string(size) + " bytes is past all reason");
    std::string data = ReceiveExactly(size);
    if (!accept(data))
        throw TLineClosed("command refused");
    return data;
}

void TTcpLink::SendPacket(const std::string& data)
{
    if (TSimFaults::CountDown(device_.Faults().trickleAnswerAt)) {
        device_.Log("answer replaced by a trickle, by fault");
        line_.Write(EncodeLE32(kTcpTrickleLength));
        for (std::uint32_t sent = 0; sent < kTcpTrickleLength; ++sent) {
            line_.Pause(kTcpTrickleGapMs);
            line_.Write(std::string(1, kNoise));
        }
        return;
    }
    // Header and data go out one after the other: a file is not copied again.
    line_.Write(EncodeLE32(static_cast<std::uint32_t>(data.size())));
    const int drop = device_.Faults().dropAnswerBytes.exchange(0);
    if (drop <= 0) {
        line_.Write(data);
        return;
    }
    line_.Write(std::string_view(data).substr(0, data.size() - std::min<std::size_t>(data.size(), drop)));
    throw TLineClosed("hung up in the middle of an answer");
}

bool TTcpLink::SendContents(const std::string& data)
{
    if (!TSimFaults::Take(device_.Faults().stallCopy)) {
        SendPacket(data);
        return true;
    }
    line_.Write(EncodeLE32(static_cast<std::uint32_t>(data.size())));
    line_.Write(std::string_view(data).substr(0, data.size() / 2));
    device_.Log("copy stalled halfway by fault");
    line_.AwaitHangUp();
}

bool TTcpLink::ReceiveContents(std::uint32_t size, const TSinkFn& sink)
{
    TCutSink cut(size, sink);
    const bool stall = TSimFaults::Take(device_.Faults().stallCopy);
    const std::uint32_t length = ReceiveLength();
    for (std::uint32_t left = length; left > 0;) {
        if (stall && left <= length / 2) {
            device_.Log("copy stalled halfway by fault");
            line_.AwaitHangUp();
        }
        const std::string piece = ReceiveExactly(std::min<std::size_t>(left, kTcpPiece));
        cut(piece);
        left -= static_cast<std::uint32_t>(piece.size());
    }
    return true;
}

} // namespace sim
