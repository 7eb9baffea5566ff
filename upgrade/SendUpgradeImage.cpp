#include "upgrade/SendUpgradeImage.h"

#include "upgrade/BZStreamRead.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "upgrade/UpdateThread.h"

#include <algorithm>
#include <memory>

namespace {

constexpr std::int64_t kBlockData = 1024;
constexpr int kMaxWrongStartBytes = 20;
constexpr int kMaxRetries = 10;
constexpr int kRetryPauseMs = 600;
constexpr char kCrcStart = 'C';
constexpr char kCompressedStart = 'Y';

struct TImageMode {
    bool crc = false;
    bool compressed = false;
};

// The plain file as it was when opened. A read that comes back short before
// that size means the file shrank or failed: the transfer must end rather
// than send a shorter image or bytes that are not the file's.
class TImageFileStream : public TStream {
public:
    explicit TImageFileStream(const std::string& fileName)
        : file_(fileName), fileName_(fileName), size_(file_.Size())
    {
    }

    std::int64_t Read(char* buffer, std::int64_t count) override
    {
        const std::int64_t position = file_.Position();
        const std::int64_t wanted = std::clamp<std::int64_t>(size_ - position, 0, count);
        const std::int64_t got = file_.Read(buffer, wanted);
        if (got != wanted)
            RaiseError("Cannot read the ROM file " + fileName_ + ": it ends after " +
                       std::to_string(position + got) + " of " + std::to_string(size_) + " bytes");
        return got;
    }
    std::int64_t Write(const char* buffer, std::int64_t count) override
    {
        return file_.Write(buffer, count);
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        return file_.Seek(offset, origin);
    }

private:
    TFileStream file_;
    std::string fileName_;
    std::int64_t size_;
};

char ReadAnswer(TComHandle port)
{
    // Nothing within the time-out reads as 0.
    std::string answer(1, '\0');
    ReadCom(port, answer);
    return answer[0];
}

TImageMode AwaitStartByte(TUpdateThread& thread)
{
    for (int wrong = 0;;) {
        switch (ReadAnswer(thread.Port())) {
        case NAK:
            return {false, false};
        case kCrcStart:
            return {true, false};
        case kCompressedStart:
            thread.ReportStatus("Compress streaming", TReportKind::Status);
            return {false, true};
        default:
            break;
        }
        if (++wrong > kMaxWrongStartBytes)
            RaiseError("No start synchronization");
        if (thread.Terminated())
            RaiseError("Aborted by user");
    }
}

std::unique_ptr<TStream> OpenSource(TUpdateThread& thread, const std::string& fileName,
                                    const TImageMode& mode)
{
    if (mode.compressed)
        return std::make_unique<TBZStreamRead>(
            fileName, [&thread](const std::string& line) { thread.AppendLog(line); });
    return std::make_unique<TImageFileStream>(fileName);
}

std::string MakeBlock(std::int64_t number, const std::string& data, const TImageMode& mode)
{
    const auto b = static_cast<std::uint8_t>(number);
    std::string block;
    block.reserve(3 + data.size() + 2);
    block += STX;
    block += static_cast<char>(b);
    block += static_cast<char>(255 - b);
    block += data;
    if (mode.crc) {
        const std::uint16_t check = CrcXModem16(data);
        block += static_cast<char>(check >> 8);
        block += static_cast<char>(check & 0xFF);
    } else {
        block += static_cast<char>(Sum8(data));
    }
    return block;
}

void SendBlock(TUpdateThread& thread, const std::string& block)
{
    int retries = 0;
    do {
        WriteCom(thread.Port(), block);
        const char answer = ReadAnswer(thread.Port());
        if (thread.Terminated())
            RaiseError("Aborted by user");
        if (answer == ACK)
            return;
        if (answer == 0 || answer == NAK) {
            if (++retries > kMaxRetries)
                RaiseError("Too many retries");
            Sleep(kRetryPauseMs);
        } else if (answer == CAN) {
            RaiseError("Device aborted");
        }
        thread.ReportStatus("Error (ACK Expected, " +
                                std::to_string(static_cast<std::uint8_t>(answer)) + " Received)",
                            TReportKind::Error);
    } while (!thread.Terminated());
}

void SendBlocks(TUpdateThread& thread, TStream& source, const TImageMode& mode,
                std::int64_t total, std::int64_t start)
{
    const TReportFn report = thread.ReportFn();
    // One buffer for all blocks: a short last block is filled up with what
    // the block before left in it (zeros when there was none).
    std::string data(kBlockData, '\0');
    for (std::int64_t number = 1;; ++number) {
        if (source.Read(data.data(), kBlockData) == 0 || thread.Terminated())
            return;
        // Counted in whole kilobytes of the file taken in; a file shorter than
        // one would otherwise report -1 of them.
        ReportBlockProgress(std::max<std::int64_t>(source.Position() / 1024, 1), total, start,
                            report);
        SendBlock(thread, MakeBlock(number, data, mode));
    }
}

void EndTransmission(TUpdateThread& thread)
{
    for (int attempts = 0;;) {
        if (thread.Terminated())
            RaiseError("Aborted by user");
        if (++attempts > kMaxRetries)
            RaiseError("Too many retries");
        WriteCom(thread.Port(), std::string(1, EOT));
        if (ReadAnswer(thread.Port()) == ACK || thread.Terminated())
            return;
    }
}

} // namespace

void SendUpgradeImage(TUpdateThread& thread, const std::string& fileName)
{
    const TComHandle port = thread.Port();
    // The driver's queue sizes have no counterpart on Linux: the kernel's
    // serial buffers already hold more than a block.
    SetComTimeouts(port, 2000, 1);
    thread.ReportStatus("Waiting for synconization", TReportKind::Status);
    SetComTimeouts(port, 3000, 1);
    PurgeCom(port);
    const TImageMode mode = AwaitStartByte(thread);

    SetComTimeouts(port, 2000, 1);
    const std::unique_ptr<TStream> source = OpenSource(thread, fileName, mode);
    const std::int64_t total = source->Size();
    const std::int64_t start = GetTickCount();
    try {
        thread.ReportStatus("Sending " + fileName, TReportKind::Status);
        SendBlocks(thread, *source, mode, total, start);
        const std::int64_t elapsed = (GetTickCount() - start) / 1000 + 1;
        thread.ReportStatus(fileName + " sent at " + std::to_string(total / elapsed / 1024) +
                                " Kbyte/s",
                            TReportKind::Status);
        EndTransmission(thread);
    } catch (const std::exception& e) {
        thread.ReportTransferFailure(e.what());
        WriteCom(port, std::string(4, CAN));
    }
}
