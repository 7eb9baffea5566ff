#include "link/TcpLink.h"

#include "link/Host.h"
#include "link/TcpTransfer.h"
#include "link/XModemServer.h"
#include "platform/Error.h"
#include "platform/Thread.h"
#include "platform/WireBytes.h"

#include <algorithm>

TTcpLink::TTcpLink(TXModemServer& connection, const std::string& host, int port) : connection_(connection)
{
    socket_.Connect(host, port, kConnectTimeoutMs);
}

TTcpLink::TTcpLink(TXModemServer& connection, TFd socket) : connection_(connection)
{
    socket_.Adopt(std::move(socket));
}

void TTcpLink::SendCommand(char command)
{
    SocketSend(std::string_view(&command, 1));
}

void TTcpLink::SendPacket(const std::string& data)
{
    SocketSend(EncodeLE32(static_cast<std::uint32_t>(data.size())) + data);
}

void TTcpLink::SendByte(char byte)
{
    SocketSend(std::string_view(&byte, 1));
}

void TTcpLink::SocketSend(std::string_view bytes)
{
    try {
        socket_.SendAll(bytes.data(), bytes.size());
    } catch (const TError& e) {
        throw TLinkLost(e.what());
    }
}

std::string TTcpLink::ReceivePacket(int timeoutMs)
{
    // The device has timeoutMs to begin its answer; from its first byte on,
    // the answer comes at the floor speed or is given up.
    std::string header = ReceiveSocketBytes(1, nullptr, timeoutMs);
    const TPacketTime headerTime(3);
    header += ReceiveSocketBytes(3, &headerTime);
    const std::uint32_t length = DecodeLE32(header);
    const TPacketTime time(length);
    return ReceiveSocketBytes(length, &time);
}

std::string TTcpLink::ReceiveSocketBytes(std::size_t count, const TPacketTime* time, int firstByteMs)
{
    // Reading on would leave the rest of this answer in the way of the next
    // one; a clean close is the only safe state.
    if (count > kMaxSocketAnswer)
        throw TLinkLost("Answer too long (" + std::to_string(count) + " bytes announced)",
                        TLinkFault::TooLong);
    // Grow with what arrives, never with what was announced.
    std::string result;
    char buffer[64 * 1024];
    while (result.size() < count) {
        if (time && time->Passed())
            throw TLinkLost(time->TooSlow(result.size()));
        const int waitMs = result.empty() && firstByteMs >= 0 ? firstByteMs
                           : time                             ? time->NextWaitMs(kSocketSilenceMs)
                                                              : kSocketSilenceMs;
        std::size_t n = 0;
        try {
            n = socket_.Receive(buffer, std::min(sizeof buffer, count - result.size()), waitMs);
        } catch (const TError& e) {
            throw TLinkLost(time && time->Passed() ? time->TooSlow(result.size()) : e.what());
        }
        if (n == 0)
            throw TLinkLost("Device closed the connection", TLinkFault::Closed);
        result.append(buffer, n);
    }
    return result;
}

// A copy runs as a worker on the socket, like a block transfer on the serial
// port; one stopped inside its packet leaves the device expecting the rest.
template <typename Worker, typename... Args>
TCopyOutcome TTcpLink::RunCopy(const std::string& caption, Args&&... args)
{
    TStarted<Worker> worker(connection_.Host().SyncQueue(), socket_, connection_.ProgressFn(),
                            std::forward<Args>(args)..., kSocketSilenceMs);
    // A cancel closes the socket under the worker, which may be waiting on
    // a stalled device: the connection is out of step then anyway, and it
    // closes even when the copy happened to end just before the cancel.
    bool aborted = false;
    const bool cancelled = connection_.RunWorker(worker, caption, [this, &aborted] {
        aborted = true;
        socket_.Abort();
    }) == TDialogResult::Cancel;
    const bool outOfStep = worker->OutOfStep() || aborted;
    return {TransferEnd(worker->Success(), cancelled, outOfStep), worker->Failure(), outOfStep};
}

// The packet carries its own length: the size from a listing is not needed.
TCopyOutcome TTcpLink::ReceiveFile(const std::string& caption, const TReceiveTarget& target,
                                   std::int64_t /*expectedSize*/)
{
    return RunCopy<TTcpReceive>(caption, target);
}

TCopyOutcome TTcpLink::ReceiveScreen(const TReceiveTarget& target)
{
    return RunCopy<TTcpReceive>("Receiving Screen", target);
}

TCopyOutcome TTcpLink::SendFile(const std::string& caption, const TLocalFile& file)
{
    return RunCopy<TTcpSend>(caption, file);
}
