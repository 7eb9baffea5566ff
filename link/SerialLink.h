#pragma once
// The serial line: packets framed with a length, the data and their sum, each
// acknowledged; files and the screen copied in numbered blocks by the block
// workers.

#include "link/PacketLink.h"
#include "platform/SerialPort.h"

#include <memory>

class TXModemServer;

class TSerialLink : public TPacketLink {
public:
    // Takes over the open port; reports and failures go through connection.
    TSerialLink(TXModemServer& connection, std::unique_ptr<TSerialPort> port);

    void SendCommand(char command) override;
    void SendPacket(const std::string& data) override;
    std::string ReceivePacket(int timeoutMs) override;
    void SendByte(char byte) override;
    void Purge() override;
    bool PeerClosed() override { return false; } // a serial line cannot tell
    TComHandle SerialPort() const override { return port_.get(); }

    TCopyOutcome ReceiveFile(const std::string& caption, const TReceiveTarget& target,
                             std::int64_t expectedSize) override;
    TCopyOutcome ReceiveScreen(const TReceiveTarget& target) override;
    TCopyOutcome SendFile(const std::string& caption, const TLocalFile& file) override;

    // The screen is always this many bytes.
    static constexpr std::int64_t kScreenSize = 38912;

private:
    template <typename Worker, typename... Args>
    TCopyOutcome RunCopy(const std::string& caption, Args&&... args);

    TXModemServer& connection_;
    std::unique_ptr<TSerialPort> port_;
};
