#include "link/SerialLink.h"

#include "link/Host.h"
#include "link/SerialFrames.h"
#include "link/XModemServer.h"
#include "link/YModemRX.h"
#include "link/YModemTX.h"
#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/Error.h"
#include "platform/Thread.h"

namespace {

// The device reads the command byte on its own before the packet after it.
constexpr int kCommandPauseMs = 20;
// After a block transfer the device's server needs a moment to be back at
// its commands; after a file it received, longer, as it also stores it.
constexpr int kAfterReceivePauseMs = 500;
constexpr int kAfterSendPauseMs = 1000;

// The rest of an answer, once its length has come: twice the line's time for
// it, so a device or adapter that sends in bursts is never cut off, and a
// moment for the device's pauses within the answer. The largest answer
// (10000 bytes) gets 2 s; a trickle far below the line rate fails as a
// garbled answer does.
constexpr int kAnswerPauseMs = 250;

std::int64_t AnswerRestMs(std::size_t count)
{
    return kAnswerPauseMs + 2 * LineTimeMs(count);
}

// Reads into buffer what comes before the deadline.
int ReadComWithin(TComHandle port, const TDeadline& deadline, std::string& buffer)
{
    SetComTimeouts(port, deadline.RemainingPollMs(), 0);
    return ReadCom(port, buffer);
}

// The device has timeoutMs to begin its answer, and no more: a silent port
// costs the probe this wait alone. Once the first length byte is in, the
// second follows at the line's pace.
int ReadAnswerHeader(TComHandle port, int timeoutMs, std::string& header)
{
    SetComTimeouts(port, timeoutMs, 0);
    std::string first(1, '\0');
    if (ReadCom(port, first) != 1)
        return 0;
    header[0] = first[0];
    std::string second(1, '\0');
    if (ReadComWithin(port, TDeadline(AnswerRestMs(1)), second) != 1)
        return 1;
    header[1] = second[0];
    return 2;
}

// While the user-interface thread waits on the line for the device (its
// pauses, its answers) the window keeps painting. Never while a worker holds
// the port: the host's paints are the user-interface thread's alone.
class TPaintingWaits {
public:
    TPaintingWaits(TSerialPort& port, THost& host) : port_(port)
    {
        port_.SetWaitHook([&host] { host.KeepPainting(); });
    }
    ~TPaintingWaits() { port_.SetWaitHook(nullptr); }
    TPaintingWaits(const TPaintingWaits&) = delete;
    TPaintingWaits& operator=(const TPaintingWaits&) = delete;

private:
    TSerialPort& port_;
};

} // namespace

TSerialLink::TSerialLink(TXModemServer& connection, std::unique_ptr<TSerialPort> port)
    : connection_(connection), port_(std::move(port))
{
}

void TSerialLink::SendCommand(char command)
{
    const TPaintingWaits painting(*port_, connection_.Host());
    DrainCom(port_.get(), 1000, 30);
    WriteCom(port_.get(), std::string_view(&command, 1));
    connection_.Pause(kCommandPauseMs);
}

void TSerialLink::SendPacket(const std::string& data)
{
    if (data.size() > 0xFFFF)
        connection_.Fail("Command too long");
    const std::string frame = SerialPacketFrame(data);
    const TPaintingWaits painting(*port_, connection_.Host());
    SetComTimeouts(port_.get(), 1000, 0);
    for (int failures = 0;;) {
        WriteCom(port_.get(), frame);
        std::string answer(1, '\0');
        ReadCom(port_.get(), answer);
        if (answer[0] == ACK)
            return;
        if (++failures > 4)
            connection_.Fail(TLinkFault::TooManyErrors, "Too many errors");
        connection_.Log("Error or timeout");
        DrainCom(port_.get(), 1000, 0);
    }
}

std::string TSerialLink::ReceivePacket(int timeoutMs)
{
    const TPaintingWaits painting(*port_, connection_.Host());
    for (int failures = 0;;) {
        std::string header(2, '\0');
        const int got = ReadAnswerHeader(port_.get(), timeoutMs, header);
        std::string data;
        bool good = false;
        if (got == 2) {
            const TAnswerHeader announced = ParseAnswerHeader(header[0], header[1]);
            if (announced.UpgradeMode)
                return {}; // the boot loader's answer: the device is in upgrade mode
            data.assign(announced.DataLength, '\0');
            // A device that has begun to answer sends the rest at the line's
            // pace: the rest is bounded by the line's time for it, not by a
            // wait per announced byte, so noise read as a length cannot keep
            // the program waiting for minutes.
            const TDeadline rest(AnswerRestMs(data.size() + 1));
            if (ReadComWithin(port_.get(), rest, data) == static_cast<int>(data.size())) {
                std::string sum(1, '\0');
                good = ReadComWithin(port_.get(), rest, sum) == 1 && AnswerIntact(data, sum[0]);
            }
        }
        if (good) {
            WriteCom(port_.get(), std::string(1, ACK));
            return data;
        }
        DrainCom(port_.get(), timeoutMs, 30);
        ++failures;
        WriteCom(port_.get(), std::string(1, NAK));
        if (failures >= 4)
            connection_.Fail(TLinkFault::TooManyErrors, "Too many errors");
    }
}

void TSerialLink::SendByte(char byte)
{
    WriteCom(port_.get(), std::string_view(&byte, 1));
}

void TSerialLink::Purge()
{
    PurgeCom(port_.get());
}

// The block workers borrow the port for their run.
template <typename Worker, typename... Args>
TCopyOutcome TSerialLink::RunCopy(const std::string& caption, Args&&... args)
{
    TStarted<Worker> worker(connection_.Host().SyncQueue(), port_.get(), std::forward<Args>(args)...);
    const bool cancelled = connection_.RunWorker(worker, caption) == TDialogResult::Cancel;
    // A cancel tells the device so with CAN bytes; a failure may leave it
    // waiting for blocks, or for the line to fall quiet.
    if (!worker->Success() && !cancelled)
        LetLineFallQuiet();
    TCopyOutcome outcome{TransferEnd(worker->Success(), cancelled), worker->Failure()};
    if constexpr (requires { worker->BlockRoundTripsUs(); })
        outcome.BlockRoundTripsUs = worker->BlockRoundTripsUs();
    return outcome;
}

void TSerialLink::LetLineFallQuiet()
{
    constexpr int kSliceMs = 100;
    const TDeadline limit(kDrainLimitMs + kQuietAfterFailureMs);
    std::int64_t quietSince = GetTickCount();
    try {
        SetComTimeouts(port_.get(), kSliceMs, 0);
        while (GetTickCount() - quietSince < kQuietAfterFailureMs && !limit.Expired()) {
            connection_.Host().KeepPainting();
            std::string bytes(64, '\0');
            if (ReadCom(port_.get(), bytes) > 0)
                quietSince = GetTickCount();
        }
    } catch (const TError&) {
        // a port that fails here fails the next command, which says so
    }
}

TCopyOutcome TSerialLink::ReceiveFile(const std::string& caption, const TReceiveTarget& target,
                                      std::int64_t expectedSize)
{
    // Blocks are written as they come, and the last one's filler cut off
    // at the end: only a file can take them.
    if (target.Bytes)
        throw TError("A copy over the serial line needs a file to go to");
    const TCopyOutcome outcome = RunCopy<TYModemRX>(caption, expectedSize, connection_.ProgressFn(), target);
    connection_.Pause(kAfterReceivePauseMs);
    return outcome;
}

TCopyOutcome TSerialLink::ReceiveScreen(const TReceiveTarget& target)
{
    const TCopyOutcome outcome =
        RunCopy<TYModemRX>("Receiving Screen", kScreenSize, connection_.ProgressFn(), target);
    connection_.Log("Screen received");
    return outcome;
}

TCopyOutcome TSerialLink::SendFile(const std::string& caption, const TLocalFile& file)
{
    const TCopyOutcome outcome = RunCopy<TYModemTX>(caption, connection_.ProgressFn(), file);
    connection_.Pause(kAfterSendPauseMs);
    return outcome;
}
