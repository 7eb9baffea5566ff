#include "upgrade/SendUpgradeImage.h"

#include "upgrade/BZStreamRead.h"
#include "platform/Clock.h"
#include "platform/Error.h"

#include <algorithm>
#include <memory>

namespace {

constexpr std::size_t kBlockData = 1024;
constexpr char kCompressedStart = 'Y';

// The boot loader asks with NAK for the file with 8-bit sums, with 'C' for
// the file with CRC-16/XMODEM sent high byte first, and with 'Y' for the
// compressed stream with 8-bit sums. It is given time to start, and after a
// time-out or a NAK a pause; any other answer has the block sent again at
// once.
constexpr TStartByte kStartBytes[] = {
    {NAK, TBlockCheck::Sum8}, {'C', TBlockCheck::CrcXModem16}, {kCompressedStart, TBlockCheck::Sum8}};

constexpr TBlockRules kImageRules{
    .StartBytes = kStartBytes,
    .StartWaitMs = 3000,
    .PurgeBeforeStart = true,
    .WrongStartBytes = 20,
    .NoStartText = "No start synchronization",
    .BlockSize = kBlockData,
    .ZeroFiller = false,
    .CheckOrder = TByteOrder::HighFirst,
    .AnswerWaitMs = 2000,
    .PerByteMs = 1,
    .Retries = 10,
    .TimeoutPauseMs = 600,
    .PauseAfterNak = true,
    .DrainOtherAnswers = false,
    .AbortText = "Aborted by user",
    .CancelEndsBlocks = true,
    .CancelEndsEotQuietly = true,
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
    std::int64_t Write(const char* buffer, std::int64_t count) override { return file_.Write(buffer, count); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return file_.Seek(offset, origin); }

private:
    TFileStream file_;
    std::string fileName_;
    std::int64_t size_;
};

void Report(const TBlockLine& line, const std::string& text, TReportKind kind)
{
    line.Report(text, kind, 0, 0, TProgressUnit::Bytes);
}

std::unique_ptr<TStream> OpenSource(const std::string& fileName, bool compressed, const TLogFn& log)
{
    if (compressed)
        return std::make_unique<TBZStreamRead>(fileName, log);
    return std::make_unique<TImageFileStream>(fileName);
}

} // namespace

std::string SendUpgradeImage(const TBlockLine& line, const std::string& fileName, const TLogFn& log)
{
    // The driver's queue sizes have no counterpart on Linux: the kernel's
    // serial buffers already hold more than a block.
    Report(line, "Waiting for synconization", TReportKind::Status);
    TBlockSender sender(line, kImageRules);
    const bool compressed = sender.AwaitStart() == kCompressedStart;
    if (compressed)
        Report(line, "Compress streaming", TReportKind::Status);

    const std::unique_ptr<TStream> source = OpenSource(fileName, compressed, log);
    const std::int64_t total = source->Size();
    const std::int64_t start = GetTickCount();
    try {
        Report(line, "Sending " + fileName, TReportKind::Status);
        sender.SendBlocks(
            [&](char* data, std::size_t size) {
                return static_cast<std::size_t>(source->Read(data, static_cast<std::int64_t>(size)));
            },
            [&](std::int64_t) {
                // Counted in whole kilobytes of the file taken in; a file
                // shorter than one would otherwise report -1 of them.
                ReportBlockProgress(std::max<std::int64_t>(source->Position() / 1024, 1), total, start,
                                    line.Report);
            });
        const std::int64_t elapsed = (GetTickCount() - start) / 1000 + 1;
        Report(line, fileName + " sent at " + std::to_string(total / elapsed / 1024) + " Kbyte/s",
               TReportKind::Status);
        sender.EndTransmission();
        return {};
    } catch (const std::exception& e) {
        Report(line, std::string("Error ") + e.what(), TReportKind::Error);
        WriteCom(line.Port, std::string(4, CAN));
        return e.what();
    }
}
