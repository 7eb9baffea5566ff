#include "link/YModemTX.h"

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr std::size_t kBlockData = 1024;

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

std::int64_t FileSize(std::FILE* file)
{
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0)
        RaiseError("Cannot read from file " + std::to_string(errno));
    return st.st_size;
}

// Up to one block of the file; the rest of the block is zero filler.
std::size_t ReadFileBlock(std::FILE* file, std::string& data)
{
    data.assign(kBlockData, '\0');
    const std::size_t count = std::fread(data.data(), 1, kBlockData, file);
    if (std::ferror(file))
        RaiseError("Cannot read from file " + std::to_string(errno));
    return count;
}

std::string MakeBlock(std::uint8_t number, const std::string& data, bool crc)
{
    std::string block;
    block.reserve(3 + kBlockData + 2);
    block += STX;
    block += static_cast<char>(number);
    block += static_cast<char>(255 - number);
    block += data;
    if (crc) {
        const std::uint16_t check = CrcArc16(data);
        block += static_cast<char>(check & 0xFF);
        block += static_cast<char>(check >> 8);
    } else {
        block += static_cast<char>(Sum8(data));
    }
    return block;
}

} // namespace

TYModemTX::TYModemTX(TSyncQueue& sync, TComHandle portHandle, TReportFn onProgress,
                     std::string fileName)
    : TWorkerThread(sync, portHandle, std::move(onProgress)), fileName_(std::move(fileName))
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
    SetComTimeouts(portHandle_, 2000, 0);
    ReportStatus("Waiting for synchronization", TReportKind::Status);
    const bool crc = Synchronise();

    const TFile file = OpenForReading(fileName_);
    const std::int64_t size = FileSize(file.get());
    const std::int64_t start = GetTickCount();
    ReportStatus("Copying " + fileName_, TReportKind::Status);

    const TReportFn report = ReportFn();
    std::string data;
    for (std::int64_t block = 1; ReadFileBlock(file.get(), data) > 0; ++block) {
        ReportBlockProgress(block, size, start, report);
        SendBlock(static_cast<std::uint8_t>(block), data, crc);
    }

    const std::int64_t elapsed = (GetTickCount() - start) / 1000 + 1;
    ReportStatus(ExtractFileName(fileName_) + " sent at " + std::to_string(size / elapsed / 1024) +
                     " Kbyte/s",
                 TReportKind::Status);
    EndTransfer();
}

bool TYModemTX::Synchronise()
{
    for (int tries = 0;;) {
        const char answer = ReadAnswer();
        if (answer == NAK || answer == 'C')
            return answer == 'C';
        if (++tries > 5)
            RaiseError("Too many retries");
        if (Terminated())
            RaiseError("Aborted by user");
    }
}

void TYModemTX::SendBlock(std::uint8_t number, const std::string& data, bool crc)
{
    const std::string block = MakeBlock(number, data, crc);
    for (int failures = 0;;) {
        WriteCom(portHandle_, block);
        const char answer = ReadAnswer();
        if (Terminated())
            RaiseError("aborted by user");
        if (answer == ACK)
            return;
        if (answer == 0) {
            if (++failures > 10)
                RaiseError("Too many retries");
            Sleep(800);
        } else if (answer == NAK) {
            if (++failures > 10)
                RaiseError("Too many retries");
        } else if (answer == CAN) {
            RaiseError("Device aborted");
        } else {
            // Line noise or a confused device: let it fall silent, then resend.
            DrainCom(portHandle_, 2000, 0);
        }
        ReportStatus("Error (ACK Expected, " + std::to_string(static_cast<std::uint8_t>(answer)) +
                         " Received)",
                     TReportKind::Error);
    }
}

void TYModemTX::EndTransfer()
{
    for (int tries = 0;;) {
        if (Terminated())
            RaiseError("aborted by user");
        if (++tries > 10)
            RaiseError("Too many retries");
        WriteCom(portHandle_, std::string(1, EOT));
        if (ReadAnswer() == ACK)
            return;
    }
}

char TYModemTX::ReadAnswer()
{
    // Nothing within the time-out reads as 0, like a 0x00 byte.
    std::string answer(1, '\0');
    ReadCom(portHandle_, answer);
    return answer[0];
}
