#include "link/YModemTX.h"

#include "link/BlockSender.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

constexpr std::size_t kBlockData = 1024;

// The device's file server asks with NAK for 8-bit sums or with 'C' for
// CRC-16/ARC, sent low byte first. A block goes again after a pause when no
// answer came, at once after a NAK, and once the line has fallen silent
// after any other answer.
constexpr TStartByte kStartBytes[] = {{NAK, TBlockCheck::Sum8}, {'C', TBlockCheck::CrcArc16}};

constexpr TBlockRules kFileRules{
    .StartBytes = kStartBytes,
    .StartWaitMs = 2000,
    .PurgeBeforeStart = false,
    .WrongStartBytes = 5,
    .NoStartText = "Too many retries",
    .BlockSize = kBlockData,
    .ZeroFiller = true,
    .CheckOrder = TByteOrder::LowFirst,
    .AnswerWaitMs = 2000,
    .PerByteMs = 0,
    .Retries = 10,
    .TimeoutPauseMs = 800,
    .PauseAfterNak = false,
    .DrainOtherAnswers = true,
    .AbortText = "aborted by user",
    .CancelEndsBlocks = false,
    .CancelEndsEotQuietly = false,
};

struct TCloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, TCloseFile>;

TFile OpenForReading(const std::string& fileName)
{
    // "e": close-on-exec, so a program started during the transfer does not
    // inherit the file.
    TFile file(std::fopen(fileName.c_str(), "rbe"));
    if (!file)
        RaiseError("Unable to open file " + fileName + " " + std::to_string(errno));
    return file;
}

// Up to one block of the file.
std::size_t ReadFileBlock(std::FILE* file, char* data, std::size_t size)
{
    const std::size_t count = std::fread(data, 1, size, file);
    if (std::ferror(file))
        RaiseError("Cannot read from file " + std::to_string(errno));
    return count;
}

} // namespace

TYModemTX::TYModemTX(TSyncQueue& sync, TComHandle portHandle, TReportFn onProgress, const TLocalFile& file)
    : TWorkerThread(sync, portHandle, std::move(onProgress)), fileName_(file.Path), size_(file.Size)
{
}

void TYModemTX::Execute()
{
    success_ = RunTransfer([this] { Transfer(); }, 3);
}

void TYModemTX::Transfer()
{
    // The driver's queue sizes have no counterpart on Linux: the kernel's
    // serial buffers already hold more than a block.
    SetComTimeouts(portHandle_, kFileRules.AnswerWaitMs, kFileRules.PerByteMs);
    ReportStatus("Waiting for synchronization", TReportKind::Status);
    const TReportFn report = ReportFn();
    TBlockSender sender({portHandle_, [this] { return Terminated(); }, report}, kFileRules);
    sender.AwaitStart();

    const TFile file = OpenForReading(fileName_);
    const std::int64_t size = size_;
    std::int64_t left = size;
    const std::int64_t start = GetTickCount();
    ReportStatus("Copying " + fileName_, TReportKind::Status);
    sender.SendBlocks(
        [&](char* data, std::size_t count) {
            const std::size_t n = ReadFileBlock(
                file.get(), data, static_cast<std::size_t>(std::min<std::int64_t>(count, left)));
            left -= static_cast<std::int64_t>(n);
            return n;
        },
        [&](std::int64_t number) { ReportBlockProgress(number, size, start, report); });
    roundTripsUs_ = sender.RoundTripsUs();

    const std::int64_t elapsed = (GetTickCount() - start) / 1000 + 1;
    ReportStatus(ExtractFileName(fileName_) + " sent at " + std::to_string(size / elapsed / 1024) +
                     " Kbyte/s",
                 TReportKind::Status);
    sender.EndTransmission();
}
