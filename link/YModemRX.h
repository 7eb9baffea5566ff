#pragma once
// The worker that receives one file (or the screen) from the device over the
// serial line as numbered, checksummed blocks. The file is written beside its
// target and takes the target's place only when the transfer succeeded, so a
// failed or cancelled receive leaves no partial file and keeps an older one.

#include "link/ReceiveTarget.h"
#include "link/WorkerThread.h"

#include <cstdint>
#include <optional>
#include <string>

class TYModemRX : public TWorkerThread {
public:
    // The file is cut to expectedSize bytes.
    TYModemRX(TSyncQueue& sync, TComHandle portHandle, std::int64_t expectedSize, TReportFn onProgress,
              TReceiveTarget target);

    // True only after the end was acknowledged and the file is in place; read
    // it after WaitFor.
    bool Success() const { return success_; }

protected:
    void Execute() override;

private:
    void Transfer();
    // Puts the received file in its target's place, if the target accepts it.
    void Keep();
    // Reads blocks until one numbered expected_ is accepted (true) or the
    // device ends the transfer (false).
    bool ReceiveNextBlock(TReplacingFile& file);
    bool ReceiveBlock(std::size_t dataSize, TReplacingFile& file);

    std::int64_t expectedSize_;
    TReceiveTarget target_;
    std::optional<TReplacingFile> file_;
    bool success_ = false;

    std::int64_t expected_ = 1;
    std::int64_t received_ = 0;
    std::int64_t startTick_ = 0;
    std::string block_; // number, complement, data, sum
};
