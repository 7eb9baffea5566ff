#pragma once
// The worker that leads the device's boot loader through the ROM upgrade:
// enter the boot loader, erase the system, download the image, reboot. The
// dialogue is line-oriented; every step is reported to the progress dialog.

#include "link/WorkerThread.h"

#include <cstdint>
#include <optional>
#include <string>

// How an upgrade ended, for a caller that cannot read the progress dialog.
struct TUpgradeOutcome {
    // Done: the whole image went across and the device was rebooted.
    TTransferEnd End = TTransferEnd::Failed;
    std::string Failure; // otherwise the error that stopped it
    bool Completed() const { return End == TTransferEnd::Done; }
};

class TUpdateThread : public TWorkerThread {
public:
    // Reports and log lines run on the thread that serves sync.
    TUpdateThread(TSyncQueue& sync, TComHandle port, TReportFn onProgress, std::string fileName,
                  TLogFn onLog = nullptr);

    // Read after WaitFor.
    TUpgradeOutcome Outcome() const;

    // The last word of line: after its last byte at or below a space, once
    // the trailing ones are gone.
    static std::string LastWord(const std::string& line);
    // Adds a byte of the boot loader's output to line; true when the byte
    // ends it: one below a space (CR, LF, the 0 of a time-out) is left out,
    // the prompt '>' is kept.
    static bool TakeLineByte(std::string& line, char c);
    // The block number of an erase line (one that holds "block"); nothing
    // for any other line. Raises TError when its last word is not a decimal
    // number.
    [[nodiscard]] static std::optional<int> ErasedBlock(const std::string& line);

protected:
    void Execute() override;

private:
    void Dialogue();
    void EnterBootLoader();
    void EraseSystem();
    void DownloadSystem();
    void Reboot();
    // Reads lines until one holds the prompt.
    void AwaitPromptLine();
    // Reads single bytes until the prompt.
    void AwaitPromptByte();
    std::string ReadLine();
    // A line for the log window alone.
    void AppendLog(const std::string& line);
    char ReadByte();
    void Send(char command);

    std::string fileName_;
    TLogFn onLog_;
    bool rebooted_ = false;
    bool cancelled_ = false; // stopped by the terminate flag
    std::string failure_;
};
