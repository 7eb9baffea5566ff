#pragma once
// The workers that copy a file over TCP/IP as one length-prefixed packet, a
// buffer at a time, off the user-interface thread: like the serial workers
// they report progress in bytes and stop when asked. A copy stopped half-way
// leaves the device waiting for (or sending) the rest of its packet, so the
// connection must then be closed; OutOfStep says so.

#include "link/LocalFile.h"
#include "link/ReceiveTarget.h"
#include "link/WorkerThread.h"
#include "platform/Deadline.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

class TTcpClient;

// Once a packet's length is in, the rest must come at this speed at least: a
// network device sending slower than its own serial cable (11.52 KB/s) is not
// slow but stuck, and a trickle must not hold the program for good.
constexpr std::int64_t kTcpFloorBytesPerSecond = 8 * 1024;
// Added to that for the pauses of a device or a network that sends in bursts.
constexpr std::int64_t kTcpPacketPauseMs = 5000;
// The time the rest of a packet of count bytes may take once its length is in.
constexpr std::int64_t TcpPacketRestMs(std::uint64_t count)
{
    return kTcpPacketPauseMs + static_cast<std::int64_t>(count * 1000 / kTcpFloorBytesPerSecond);
}

// The time the rest of one packet has, from the moment its length is in.
class TPacketTime {
public:
    explicit TPacketTime(std::uint64_t rest)
        : rest_(rest), limitMs_(TcpPacketRestMs(rest)), deadline_(limitMs_)
    {
    }
    // The wait for the next piece: the silence bound, cut to what is left.
    int NextWaitMs(int silenceMs) const { return std::min(silenceMs, deadline_.RemainingPollMs()); }
    bool Passed() const { return deadline_.Expired(); }
    // The failure of a packet that missed its time, arrived bytes of the rest in.
    std::string TooSlow(std::uint64_t arrived) const;

private:
    std::uint64_t rest_;
    std::int64_t limitMs_;
    TDeadline deadline_;
};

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
    // Within the silence bound, and within time once the length is in.
    // A first piece (time null) waits within begin, when given.
    std::size_t ReceiveSome(char* buffer, std::size_t count, const TPacketTime* time = nullptr,
                            std::uint64_t arrived = 0, const TDeadline* begin = nullptr);

    TReceiveTarget target_;
    std::optional<TReplacingFile> file_;
    std::int64_t received_ = 0;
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
