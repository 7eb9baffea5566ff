#include "link/BlockSender.h"

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/WireBytes.h"

#include <chrono>

TBlockSender::TBlockSender(TBlockLine line, const TBlockRules& rules) : line_(std::move(line)), rules_(rules)
{
}

char TBlockSender::AwaitStart()
{
    SetComTimeouts(line_.Port, rules_.StartWaitMs, rules_.PerByteMs);
    if (rules_.PurgeBeforeStart)
        PurgeCom(line_.Port);
    // Silence counts as a wrong answer too, as ReadAnswer gives 0 for it. With WrongStartBytes at
    // 3, the fourth wrong answer raises.
    for (int wrong = 0;;) {
        const char answer = ReadAnswer();
        for (const TStartByte& start : rules_.StartBytes) {
            if (answer == start.Byte) {
                check_ = start.Check;
                // From here on the shorter or longer wait for answers to blocks applies, not the
                // one for the start.
                SetComTimeouts(line_.Port, rules_.AnswerWaitMs, rules_.PerByteMs);
                return answer;
            }
        }
        if (++wrong > rules_.WrongStartBytes)
            RaiseError(rules_.NoStartText);
        if (line_.Cancelled())
            RaiseError("Aborted by user");
    }
}

void TBlockSender::SendBlocks(const TFillBlockFn& fill, const TBlockProgressFn& progress)
{
    // One buffer for all blocks.
    std::string data(rules_.BlockSize, '\0');
    for (std::int64_t number = 1;; ++number) {
        // Without this, bytes that fill leaves unwritten still hold the previous block's data.
        if (rules_.ZeroFiller)
            data.assign(rules_.BlockSize, '\0');
        // The count matters only as zero or not: a partly filled block still goes out at full
        // size.
        if (fill(data.data(), data.size()) == 0)
            return;
        if (rules_.CancelEndsBlocks && line_.Cancelled())
            return;
        progress(number);
        // The number wraps at a byte: block 256 is sent as 0 and block 257 as 1.
        SendBlock(MakeBlock(static_cast<std::uint8_t>(number), data, check_, rules_.CheckOrder));
    }
}

void TBlockSender::SendBlock(const std::string& block)
{
    for (int failures = 0;;) {
        const auto sent = std::chrono::steady_clock::now();
        WriteCom(line_.Port, block);
        const char answer = ReadAnswer();
        if (line_.Cancelled())
            RaiseError(rules_.AbortText);
        if (answer == ACK) {
            if (failures == 0)
                roundTripsUs_.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - sent)
                                            .count());
            return;
        }
        if (answer == 0 || answer == NAK) {
            if (++failures > rules_.Retries)
                RaiseError("Too many retries");
            if (answer == 0 || rules_.PauseAfterNak)
                Sleep(rules_.TimeoutPauseMs);
        } else if (answer == CAN) {
            RaiseError("Device aborted");
        } else if (rules_.DrainOtherAnswers) {
            // Line noise or a confused receiver: let it fall silent first.
            DrainCom(line_.Port, rules_.AnswerWaitMs, rules_.PerByteMs);
        }
        line_.Report("Error (ACK Expected, " + std::to_string(static_cast<std::uint8_t>(answer)) +
                         " Received)",
                     TReportKind::Error, 0, 0, TProgressUnit::Bytes);
        // A cancel during that report: the block does not go again.
        if (rules_.CancelEndsBlocks && line_.Cancelled())
            return;
    }
}

void TBlockSender::EndTransmission()
{
    for (int attempts = 0;;) {
        if (line_.Cancelled())
            RaiseError(rules_.AbortText);
        // Counted before sending, so Retries at 10 allows ten EOT bytes, where a block may go out
        // eleven times.
        if (++attempts > rules_.Retries)
            RaiseError("Too many retries");
        WriteCom(line_.Port, std::string(1, EOT));
        // Under this rule a cancel returns here; otherwise the next round raises AbortText.
        if (ReadAnswer() == ACK || (rules_.CancelEndsEotQuietly && line_.Cancelled()))
            return;
    }
}

// Lays out STX, the number, its complement, the data and the check. Block 5 starts STX 05 FA, and
// 128 data bytes make 132 bytes with a sum or 133 with a CRC.
std::string TBlockSender::MakeBlock(std::uint8_t number, std::string_view data, TBlockCheck check,
                                    TByteOrder order)
{
    std::string block;
    block.reserve(3 + data.size() + 2);
    block += STX;
    block += static_cast<char>(number);
    block += static_cast<char>(255 - number);
    block += data;
    if (check == TBlockCheck::Sum8) {
        block += static_cast<char>(Sum8(data));
        return block;
    }
    // The CRC covers the data alone, not the three bytes before it.
    const std::uint16_t crc = check == TBlockCheck::CrcArc16 ? CrcArc16(data) : CrcXModem16(data);
    block += order == TByteOrder::LowFirst ? EncodeLE16(crc) : EncodeBE16(crc);
    return block;
}

char TBlockSender::ReadAnswer()
{
    // Nothing within the time-out reads as 0, like a 0x00 byte.
    std::string answer(1, '\0');
    ReadCom(line_.Port, answer);
    return answer[0];
}
