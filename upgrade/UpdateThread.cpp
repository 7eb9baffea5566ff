#include "upgrade/UpdateThread.h"

#include "platform/Clock.h"
#include "platform/Error.h"
#include "upgrade/SendUpgradeImage.h"

#include <charconv>

namespace {

constexpr int kEraseBlocks = 127;

bool Contains(const std::string& line, const char* marker)
{
    return line.find(marker) != std::string::npos;
}

bool IsBlank(char c)
{
    // Without the cast, a byte from 0x80 up would be negative where char is signed and would count
    // as blank.
    return static_cast<unsigned char>(c) <= 0x20;
}

// A decimal integer as the boot loader prints it; anything else is an error.
int ParseDecimal(const std::string& word)
{
    int value = 0;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    // Parsing stops at the first character that does not fit, so 12a is caught by stop != end, and
    // a number too large for int by the error code.
    if (word.empty() || error != std::errc() || stop != end)
        throw TError("'" + word + "' is not a valid integer value");
    return value;
}

} // namespace

TUpdateThread::TUpdateThread(TSyncQueue& sync, TComHandle port, TReportFn onProgress, std::string fileName,
                             TLogFn onLog)
    : TWorkerThread(sync, port, std::move(onProgress)), fileName_(std::move(fileName)),
      onLog_(std::move(onLog))
{
}

TUpgradeOutcome TUpdateThread::Outcome() const
{
    return {TransferEnd(rebooted_ && failure_.empty(), cancelled_), failure_};
}

void TUpdateThread::Execute()
{
    try {
        Dialogue();
    } catch (const std::exception& e) {
        // Not reported and nothing more sent: the progress dialog keeps its
        // last text, which shows where the upgrade stopped.
        if (failure_.empty())
            failure_ = e.what();
        cancelled_ = Terminated(); // stopped because the dialog closed under it
    }
}

void TUpdateThread::Dialogue()
{
    EnterBootLoader();
    EraseSystem();
    DownloadSystem();
    AwaitPromptLine();
    Reboot();
}

void TUpdateThread::EnterBootLoader()
{
    Sleep(500);
    SetComTimeouts(portHandle_, 200, 1);
    PurgeCom(portHandle_);
    Send('R');
    Sleep(300);
    ReportStatus("Please Hold the ON Key\r\nAnd press briefly the Reset button", TReportKind::Status);
    Send('V');
    std::string line;
    // A silent port gives empty lines, so this waits as long as the user needs for the keys; a
    // cancel leaves it through ReadLine's error.
    do {
        line = ReadLine();
        if (Contains(line, "ON")) {
            ReportStatus("Please Release the ON Key", TReportKind::Status);
            Send('V');
        }
    } while (!Contains(line, ">"));
}

void TUpdateThread::EraseSystem()
{
    ReportStatus("Erasing system", TReportKind::Status);
    Send('E');
    int block = 0;
    std::string line;
    do {
        line = ReadLine();
        if (const std::optional<int> erased = ErasedBlock(line)) {
            block = *erased;
            // Block 63 shows 63 * 100 / 127 = 49%, rounded down.
            ReportStatus("Erasing system\r\n" +
                             std::to_string(static_cast<std::int64_t>(block) * 100 / kEraseBlocks) + "%",
                         TReportKind::Progress, block, kEraseBlocks, TProgressUnit::Blocks);
        }
    } while (block != kEraseBlocks && !Contains(line, ">"));
    // If block 127 ended the loop, the prompt is still to come and is taken here, before the next
    // command goes out.
    if (!Contains(line, ">"))
        AwaitPromptByte();
}

void TUpdateThread::DownloadSystem()
{
    ReportStatus("Downloading the system", TReportKind::Status);
    Send('D');
    Sleep(200);
    const std::string failure =
        SendUpgradeImage({portHandle_, [this] { return Terminated(); }, ReportFn()}, fileName_,
                         [this](const std::string& line) { AppendLog(line); });
    // An empty result changes nothing. A text stored here outlives a later error, such as a cancel
    // while waiting for the prompt, because Execute fills only an empty failure_.
    if (failure_.empty())
        failure_ = failure;
}

void TUpdateThread::Reboot()
{
    Send('R');
    Sleep(100);
    Send('P');
    rebooted_ = true;
    ReportStatus("Device Rebooted", TReportKind::Finished);
}

void TUpdateThread::AwaitPromptLine()
{
    std::string line;
    do {
        line = ReadLine();
        if (Terminated())
            RaiseError("Aborted by user");
    } while (!Contains(line, ">"));
}

void TUpdateThread::AwaitPromptByte()
{
    for (;;) {
        const char c = ReadByte();
        if (Terminated())
            RaiseError("Aborted by user");
        if (c == '>')
            return;
    }
}

std::string TUpdateThread::ReadLine()
{
    // A silent port ends the line with the 0 of a time-out, so a cancel is
    // seen within one read time-out.
    std::string line;
    for (;;) {
        const char c = ReadByte();
        if (Terminated())
            RaiseError("Aborted by user");
        if (TakeLineByte(line, c))
            return line;
    }
}

bool TUpdateThread::TakeLineByte(std::string& line, char c)
{
    // The text ab with CR LF gives the line ab and then an empty one for the LF; the callers look
    // for markers, so empty lines do no harm.
    if (static_cast<unsigned char>(c) < 0x20)
        return true;
    line += c;
    return c == '>';
}

std::optional<int> TUpdateThread::ErasedBlock(const std::string& line)
{
    if (!Contains(line, "block"))
        return std::nullopt;
    return ParseDecimal(LastWord(line));
}

char TUpdateThread::ReadByte()
{
    // The buffer starts as 0, so a read that puts nothing in it returns a byte that ends the line.
    std::string byte(1, '\0');
    ReadCom(portHandle_, byte);
    return byte[0];
}

void TUpdateThread::Send(char command)
{
    WriteCom(portHandle_, std::string_view(&command, 1));
}

std::string TUpdateThread::LastWord(const std::string& line)
{
    // For "block 12 " end stops after the 2 and begin at the 1. A line of blanks gives an empty
    // word, which ParseDecimal refuses.
    std::size_t end = line.size();
    while (end > 0 && IsBlank(line[end - 1]))
        --end;
    std::size_t begin = end;
    while (begin > 0 && !IsBlank(line[begin - 1]))
        --begin;
    return line.substr(begin, end - begin);
}

void TUpdateThread::AppendLog(const std::string& line)
{
    if (onLog_)
        Synchronize([&] { onLog_(line); });
}
