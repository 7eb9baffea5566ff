#pragma once
// The workers that copy a file over TCP/IP as one length-prefixed packet, a
// buffer at a time, off the user-interface thread: like the serial workers
// they report progress in bytes and stop when asked. A copy stopped half-way
// leaves the device waiting for (or sending) the rest of its packet, so the
// connection must then be closed; OutOfStep says so.

#include "link/LocalFile.h"
#include "link/ReceiveTarget.h"
#include "link/WorkerThread.h"

#include <cstdint>
#include <optional>
#include <string>

class TTcpClient;

class TTcpTransfer : public TWorkerThread {
public:
    bool Success() const { return success_; }
    // True when the copy ended inside its packet; read after WaitFor.
    bool OutOfStep() const { return outOfStep_; }

    // Bytes moved between socket and disk at a time.
    static constexpr std::size_t kBuffer = 64 * 1024;

protected:
    TTcpTransfer(TSyncQueue& sync, TTcpClient& socket, TReportFn onProgress, int silenceMs)
        : TWorkerThread(sync, nullptr, std::move(onProgress)), socket_(socket), silenceMs_(silenceMs)
    {
    }

    // Runs transfer; a failure once the user has cancelled is the cancel
    // (the cancel closes the socket under a waiting worker).
    void Cancellable(const std::function<void()>& transfer);

    TTcpClient& socket_;
    const int silenceMs_;
    bool success_ = false;
    bool outOfStep_ = false;
};

// Receives one packet into target; the file takes target's place only when
// the whole packet arrived and target accepts it.
class TTcpReceive : public TTcpTransfer {
public:
    TTcpReceive(TSyncQueue& sync, TTcpClient& socket, TReportFn onProgress, TReceiveTarget target,
                int silenceMs);

protected:
    void Execute() override;

private:
    void Transfer();
    void Keep();
    std::size_t ReceiveSome(char* buffer, std::size_t count);

    TReceiveTarget target_;
    std::optional<TReplacingFile> file_;
    std::string localFailure_;
};

// Sends a local file as one packet: its length, then its bytes, as many as
// the put command announced, whatever the file has grown to since.
class TTcpSend : public TTcpTransfer {
public:
    TTcpSend(TSyncQueue& sync, TTcpClient& socket, TReportFn onProgress, TLocalFile file, int silenceMs);

protected:
    void Execute() override;

private:
    void Transfer();

    TLocalFile file_;
};
