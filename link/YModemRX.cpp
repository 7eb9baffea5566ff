#include "link/YModemRX.h"

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/ReplacingFile.h"
#include "platform/Utils.h"
#include "link/SerialFrames.h"

#include <algorithm>
#include <optional>

namespace {

// Local file failures read like every other failure of the link.
template <typename Action>
void OnLocalFile(Action action)
{
    try {
        action();
    } catch (const TError& e) {
        RaiseError(e.what());
    }
}

} // namespace

TYModemRX::TYModemRX(TSyncQueue& sync, TComHandle portHandle, std::int64_t expectedSize, TReportFn onProgress,
                     TReceiveTarget target)
    : TWorkerThread(sync, portHandle, std::move(onProgress)), expectedSize_(expectedSize),
      target_(std::move(target))
{
}

void TYModemRX::Execute()
{
    success_ = RunTransfer([this] { Transfer(); }, 4, [this] { Keep(); });
    file_.reset(); // a copy that was not kept goes
}

void TYModemRX::Transfer()
{
    received_ = 0;
    startTick_ = 0;
    // The driver's queue sizes have no counterpart on Linux: the kernel's
    // serial buffers already hold more than a block.
    SetComTimeouts(portHandle_, 2000, 0);
    // A failure removes the temporary file before it is reported; the target
    // is untouched.
    try {
        OnLocalFile([&] { file_.emplace(target_.Path, target_.OnTempName); });
        WriteCom(portHandle_, std::string(1, NAK)); // start, in checksum mode
        // The number moves on only after an accepted block, so a block sent again after a NAK is
        // still checked against the same number.
        for (expected_ = 1; ReceiveNextBlock(*file_); ++expected_) {
        }
        WriteCom(portHandle_, std::string(1, ACK));
    } catch (...) {
        file_.reset();
        throw;
    }

    // Adding 1 keeps the divisor above zero: 2,097,152 bytes in 3,500 ms count as 4 seconds and
    // give 512 Kbyte/s.
    const std::int64_t elapsed = (GetTickCount() - startTick_) / 1000 + 1;
    ReportStatus(ExtractFileName(target_.Path) + " Received at " +
                     std::to_string(received_ / elapsed / 1024) + " Kbyte/s",
                 TReportKind::Status);
}

void TYModemRX::Keep()
{
    // Accept sees the size before Commit, so an exception from it leaves the target as it was.
    if (target_.Accept)
        target_.Accept(file_->Written());
    OnLocalFile([&] { file_->Commit(); });
}

bool TYModemRX::ReceiveNextBlock(TReplacingFile& file)
{
    for (int tries = 0;;) {
        if (Terminated())
            RaiseError("Aborted by user");
        // Starts as NUL, which matches no case below, so a read that stores nothing ends in the
        // default branch and counts as a try.
        std::string header(1, '\0');
        ReadCom(portHandle_, header);
        switch (header[0]) {
        case SOH:
            if (ReceiveBlock(128, file))
                return true;
            // Leaves only the switch: ReceiveBlock has already sent a NAK, and the loop waits for
            // the next header.
            break;
        case STX:
            if (ReceiveBlock(1024, file))
                return true;
            break;
        case EOT:
            return false;
        case CAN:
            RaiseError("Device aborted");
        default:
            DrainCom(portHandle_, 2000, 0);
            WriteCom(portHandle_, std::string(1, NAK));
            // Five unknown answers are tolerated; the sixth ends the transfer.
            if (++tries > 5)
                RaiseError("Too many retries");
            ReportStatus("Error (Unknown response #" + std::to_string(static_cast<std::uint8_t>(header[0])) +
                             ")",
                         TReportKind::Error);
        }
    }
}

bool TYModemRX::ReceiveBlock(std::size_t dataSize, TReplacingFile& file)
{
    if (startTick_ == 0)
        startTick_ = GetTickCount();
    ReportBlockProgress(expected_, expectedSize_, startTick_, ReportFn());

    block_.assign(2 + dataSize + 1, '\0');
    const bool complete = ReadCom(portHandle_, block_) == static_cast<int>(block_.size());
    const auto number = static_cast<std::uint8_t>(expected_);
    const TBlockCheck check = CheckBlockBody(block_, number);
    if (complete && check == TBlockCheck::Accepted) {
        // The device sends whole blocks; only the expected size is kept.
        const std::int64_t keep =
            std::min<std::int64_t>(static_cast<std::int64_t>(dataSize), expectedSize_ - received_);
        if (keep > 0)
            OnLocalFile([&] { file.Write(block_.data() + 2, static_cast<std::size_t>(keep)); });
        received_ += static_cast<std::int64_t>(dataSize);
        // A cancel answers the block the device waits on with CAN: an ACK
        // would have it send the next block before it hears the cancel.
        if (Terminated())
            RaiseError("Aborted by user");
        WriteCom(portHandle_, std::string(1, ACK));
        return true;
    }
    if (check != TBlockCheck::BadSum)
        ReportStatus("Error (Bad packet number: #" + std::to_string(static_cast<std::uint8_t>(block_[0])) +
                         ", #" + std::to_string(number) + ")",
                     TReportKind::Error);
    else
        ReportStatus("Error (CRC failled!)", TReportKind::Error);
    DrainCom(portHandle_, 2000, 0);
    WriteCom(portHandle_, std::string(1, NAK));
    return false;
}
