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
    // An unplugged adapter or a closed pseudo-terminal; a device that is
    // merely switched off cannot be told from a silent one.
    bool PeerClosed() override { return port_->Gone(); }
    TComHandle SerialPort() const override { return port_.get(); }

    TCopyOutcome ReceiveFile(const std::string& caption, const TReceiveTarget& target,
                             std::int64_t expectedSize) override;
    TCopyOutcome ReceiveScreen(const TReceiveTarget& target) override;
    TCopyOutcome SendFile(const std::string& caption, const TLocalFile& file) override;

    // The screen is always this many bytes.
    static constexpr std::int64_t kScreenSize = 38912;

    // After a copy that failed on the line the program keeps silent until
    // the device has been quiet this long: a device still in the transfer
    // takes commands again only once the line has fallen quiet.
    static constexpr int kQuietAfterFailureMs = 4000;

private:
    template <typename Worker, typename... Args>
    TCopyOutcome RunCopy(const std::string& caption, Args&&... args);
    void LetLineFallQuiet();

    TXModemServer& connection_;
    std::unique_ptr<TSerialPort> port_;
};
