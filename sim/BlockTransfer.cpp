#include "sim/BlockTransfer.h"

#include "sim/DeviceState.h"
#include "sim/Line.h"
#include "sim/ProtocolBytes.h"
#include "platform/WireBytes.h"

#include <chrono>
#include <thread>

namespace sim {

namespace {

// The program starts its receiver only after its own pauses and reports.
constexpr int kRequestWaitMs = 20000;
// The program drains the line and reports before it answers a bad block.
constexpr int kAnswerWaitMs = 15000;
constexpr int kSendTries = 10;
constexpr char kFiller = 0x1A;

constexpr int kStartRepeatMs = 2000;
constexpr int kStartTries = 10;
constexpr int kHeaderWaitMs = 10000;
constexpr int kHeaderTimeouts = 6;
// The program writes a block in one go; a loaded machine may still hand it
// over in pieces with pauses between them. A block is refused only when its
// bytes stop for longer than the program waits for an answer, so the rest
// of a block is never read as the next header (an EOT or CAN among its data
// would end the transfer).
constexpr int kBodyGapMs = 3000;
// After a failed transfer the rest of what the program had on its way is
// dropped, so that none of it is taken for a command.
constexpr int kSettleQuietMs = 300;
// A device that has fallen silent ignores the line until the program, which
// pauses under 3 s between its tries, has given up.
constexpr int kSilentQuietMs = 3500;
constexpr int kSilentLimitMs = 120000;

std::string Block(int number, std::string_view data)
{
    std::string block;
    block += kSTX;
    block += static_cast<char>(number & 0xFF);
    block += static_cast<char>(255 - (number & 0xFF));
    block.append(data);
    block.append(kBlockSize - data.size(), kFiller);
    block += static_cast<char>(Sum8(std::string_view(block).substr(3, kBlockSize)));
    return block;
}

// The first sending of block k, spoilt as the armed faults say.
std::string FirstSending(std::string block, int k, TSimFaults& faults)
{
    if (TSimFaults::TakeAt(faults.sendBadSumAt, k))
        block.back() = static_cast<char>(block.back() + 1);
    if (TSimFaults::TakeAt(faults.sendWrongNumberAt, k)) {
        block[1] = static_cast<char>((k - 1) & 0xFF);
        block[2] = static_cast<char>(255 - ((k - 1) & 0xFF));
    }
    if (TSimFaults::TakeAt(faults.sendShortAt, k))
        block.resize(3 + kBlockSize / 2);
    return block;
}

// ACK, NAK or CAN from the program, -1 when none came; other bytes are noise.
int AwaitAnswer(TLine& line)
{
    for (;;) {
        const int answer = line.ReadByte(kAnswerWaitMs);
        if (answer < 0 || answer == kACK || answer == kNAK || answer == kCAN)
            return answer;
    }
}

bool AwaitRequest(TLine& line)
{
    for (;;) {
        const int request = line.ReadByte(kRequestWaitMs);
        if (request < 0 || request == kCAN)
            return false;
        if (request == kNAK)
            return true;
    }
}

std::size_t CheckSize(TBlockCheck check)
{
    return check == TBlockCheck::Sum8 ? 1 : 2;
}

bool CheckMatches(std::string_view data, std::string_view check, TBlockCheck kind)
{
    const auto byte = [&](std::size_t k) {
        return static_cast<unsigned>(static_cast<unsigned char>(check[k]));
    };
    switch (kind) {
    case TBlockCheck::Sum8:
        return byte(0) == Sum8(data);
    case TBlockCheck::CrcArc16:
        return (byte(0) | byte(1) << 8) == CrcArc16(data);
    case TBlockCheck::CrcXmodem:
        return (byte(0) << 8 | byte(1)) == CrcXModem16(data);
    }
    return false;
}

enum class TVerdict { Good, Duplicate, Bad, OutOfSequence };

TVerdict Judge(const std::string& body, std::size_t dataSize, TBlockCheck check, int expected)
{
    if (body.size() != 2 + dataSize + CheckSize(check))
        return TVerdict::Bad;
    const int number = static_cast<unsigned char>(body[0]);
    if ((number ^ static_cast<unsigned char>(body[1])) != 0xFF)
        return TVerdict::Bad;
    const std::string_view view(body);
    if (!CheckMatches(view.substr(2, dataSize), view.substr(2 + dataSize), check))
        return TVerdict::Bad;
    if (number == (expected & 0xFF))
        return TVerdict::Good;
    if (number == ((expected - 1) & 0xFF))
        return TVerdict::Duplicate;
    return TVerdict::OutOfSequence;
}

// The first byte the program sends, or -1 when it sent none.
int AwaitFirstBlock(TLine& line, char startByte, bool sendStart)
{
    for (int tries = 0; tries < kStartTries; ++tries) {
        if (sendStart)
            line.Write(std::string(1, startByte));
        const int header = line.ReadByte(kStartRepeatMs);
        if (header >= 0)
            return header;
    }
    return -1;
}

bool Abandon(TLine& line, TDeviceState& device, const std::string& why, bool silent = false)
{
    device.Log("transfer failed: " + why);
    if (silent)
        line.SkipUntilQuiet(kSilentQuietMs, kSilentLimitMs);
    else
        line.SkipUntilQuiet(kSettleQuietMs);
    return false;
}

} // namespace

bool SendBlocks(TLine& line, TDeviceState& device, std::string_view data)
{
    TSimFaults& faults = device.Faults();
    if (!AwaitRequest(line)) {
        device.Log("transfer failed: the program did not ask for the blocks");
        return false;
    }
    const int count = static_cast<int>((data.size() + kBlockSize - 1) / kBlockSize);
    for (int k = 1; k <= count; ++k) {
        if (TSimFaults::TakeAt(faults.sendCancelAt, k)) {
            line.Write(std::string(1, kCAN));
            device.Log("transfer failed: cancelled by the device at block " + std::to_string(k));
            return false;
        }
        if (TSimFaults::TakeAt(faults.sendSilentAt, k)) {
            device.Log("transfer failed: the device fell silent at block " + std::to_string(k));
            return false;
        }
        const std::string block = Block(k, data.substr((k - 1) * kBlockSize, kBlockSize));
        const std::string first = FirstSending(block, k, faults);
        for (int tries = 0;; ++tries) {
            line.Write(tries == 0 ? first : block);
            const int answer = AwaitAnswer(line);
            if (answer == kACK)
                break;
            if (answer == kCAN) {
                device.Log("transfer failed: the program cancelled at block " + std::to_string(k));
                return false;
            }
            if (tries + 1 >= kSendTries) {
                line.Write(std::string(1, kCAN));
                device.Log("transfer failed: block " + std::to_string(k) + " never acknowledged");
                return false;
            }
        }
    }
    for (int tries = 0; tries < kSendTries; ++tries) {
        line.Write(std::string(1, kEOT));
        if (AwaitAnswer(line) == kACK)
            return true;
    }
    device.Log("transfer failed: the end was never acknowledged");
    return false;
}

bool ReceiveBlocks(TLine& line, TDeviceState& device, char startByte, TBlockCheck check, const TSinkFn& sink)
{
    TSimFaults& faults = device.Faults();
    int header = AwaitFirstBlock(line, startByte, !TSimFaults::Take(faults.noStart));
    if (header < 0)
        return Abandon(line, device, "the program sent nothing");
    int expected = 1;
    int timeouts = 0;
    for (;;) {
        if (header < 0) {
            if (++timeouts > kHeaderTimeouts)
                return Abandon(line, device, "no block came");
            line.Write(std::string(1, kNAK));
        } else if (header == kEOT) {
            line.Write(std::string(1, kACK));
            return true;
        } else if (header == kCAN) {
            return Abandon(line, device, "the program cancelled");
        } else if (header == kSTX || header == kSOH) {
            const std::size_t dataSize = header == kSTX ? kBlockSize : 128;
            const std::string body = line.Read(2 + dataSize + CheckSize(check), kBodyGapMs);
            switch (Judge(body, dataSize, check, expected)) {
            case TVerdict::Good:
                if (TSimFaults::TakeAt(faults.receiveCancelAt, expected)) {
                    line.Write(std::string(1, kCAN));
                    return Abandon(line, device,
                                   "cancelled by the device at block " + std::to_string(expected));
                }
                if (TSimFaults::TakeAt(faults.receiveSilentAt, expected))
                    return Abandon(line, device,
                                   "the device fell silent at block " + std::to_string(expected), true);
                if (TSimFaults::Take(faults.nakBlocks)) {
                    line.Write(std::string(1, kNAK));
                    break;
                }
                sink(std::string_view(body).substr(2, dataSize));
                ++expected;
                timeouts = 0;
                if (const int lateMs = faults.lateAckMs.load(); lateMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
                line.Write(std::string(1, kACK));
                break;
            case TVerdict::Duplicate:
                line.Write(std::string(1, kACK));
                break;
            case TVerdict::Bad:
                line.Write(std::string(1, kNAK));
                break;
            case TVerdict::OutOfSequence:
                line.Write(std::string(2, kCAN));
                return Abandon(line, device, "block out of sequence, expected " + std::to_string(expected));
            }
        } else {
            line.SkipUntilQuiet(200);
            line.Write(std::string(1, kNAK));
        }
        header = line.ReadByte(kHeaderWaitMs);
    }
}

} // namespace sim
