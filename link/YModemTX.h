#pragma once
// The worker that sends one local file to the device over the serial line in
// numbered, acknowledged 1024-byte blocks, after the put command has told the
// device the file's name and size: no more than that size is sent, whatever
// the file has grown to since.

#include "link/LocalFile.h"
#include "link/WorkerThread.h"

#include <cstdint>
#include <string>
#include <vector>

class TYModemTX : public TWorkerThread {
public:
    // Reports run on the thread that serves sync.
    TYModemTX(TSyncQueue& sync, TComHandle portHandle, TReportFn onProgress, const TLocalFile& file);

    // True only after the device acknowledged the end of the transfer; read it
    // after WaitFor.
    bool Success() const { return success_; }
    // Each block's round trip (TBlockSender::RoundTripsUs); read after WaitFor.
    const std::vector<std::int64_t>& BlockRoundTripsUs() const { return roundTripsUs_; }

protected:
    void Execute() override;

private:
    void Transfer();

    std::string fileName_;
    std::int64_t size_; // as announced
    bool success_ = false;
    std::vector<std::int64_t> roundTripsUs_;
};
