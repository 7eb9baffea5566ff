#pragma once
// The TCP/IP line: a packet is a 4-byte little-endian length and the data,
// unanswered; a file or the screen travels as one packet, copied by the TCP
// workers. Every failure of the socket loses the line (TLinkLost): whatever
// the device still had to send would be read as the next answer.

#include "link/PacketLink.h"
#include "link/TcpTransfer.h"
#include "platform/TcpClient.h"

class TXModemServer;

class TTcpLink : public TPacketLink {
public:
    // Connects; raises TError with the reason.
    TTcpLink(TXModemServer& connection, const std::string& host, int port);
    // Takes over a socket connected to the device elsewhere.
    TTcpLink(TXModemServer& connection, TFd socket);

    void SendCommand(char command) override;
    void SendPacket(const std::string& data) override;
    // The device has timeoutMs to begin; once the length is in, the rest
    // must come within TcpPacketRestMs of it (and no silence in it may last
    // kSocketSilenceMs), else the line is lost.
    std::string ReceivePacket(int timeoutMs) override;
    void SendByte(char byte) override;
    void Purge() override { }
    bool PeerClosed() override { return socket_.PeerClosed(); }
    TComHandle SerialPort() const override { return nullptr; }

    TCopyOutcome ReceiveFile(const std::string& caption, const TReceiveTarget& target,
                             std::int64_t expectedSize) override;
    TCopyOutcome ReceiveScreen(const TReceiveTarget& target) override;
    TCopyOutcome SendFile(const std::string& caption, const TLocalFile& file) override;

    // Reads exactly count bytes of an answer: the first within firstByteMs
    // when given, the rest within time when given.
    std::string ReceiveSocketBytes(std::size_t count, const TPacketTime* time = nullptr,
                                   int firstByteMs = -1);

    static constexpr int kConnectTimeoutMs = 5000;
    // A device that sends nothing for this long in the middle of a copy is
    // taken to be gone; generous, since a slow device may pause between pieces.
    static constexpr int kSocketSilenceMs = 30000;
    // No answer that is kept in memory is ever longer than this (a listing of
    // tens of thousands of entries still fits).
    static constexpr std::uint32_t kMaxSocketAnswer = 16 * 1024 * 1024;

private:
    void SocketSend(std::string_view bytes);
    template <typename Worker, typename... Args>
    TCopyOutcome RunCopy(const std::string& caption, Args&&... args);

    TXModemServer& connection_;
    TTcpClient socket_;
};
