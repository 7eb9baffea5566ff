#pragma once
// The line a connection is open on, as the device commands see it: command
// bytes and packets framed for that line, and the copies of a file or the
// screen, which run as workers behind the progress dialog. A serial line
// frames packets with a length, a sum and an acknowledgement and copies in
// numbered blocks; TCP/IP frames them with a length alone and copies a file
// as one packet. The connection picks one when it opens.

#include "link/LinkError.h"
#include "link/LocalFile.h"
#include "link/ReceiveTarget.h"
#include "link/Report.h"
#include "link/SerialChannel.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The line is gone, or out of step with the device: the only safe state left
// is closed. Its text is what the connection reports once it has closed.
class TLinkLost : public std::runtime_error {
public:
    explicit TLinkLost(const std::string& text, TLinkFault fault = TLinkFault::Lost)
        : std::runtime_error(text), Fault(fault)
    {
    }
    TLinkFault Fault;
};

// How a copy ended.
struct TCopyOutcome {
    TTransferEnd End = TTransferEnd::Failed;
    std::string Failure;    // the error its worker reported; empty when done
    bool OutOfStep = false; // stopped inside its packet: the line must close
    bool Done() const { return End == TTransferEnd::Done; }
    // A serial send: each block's write to its acknowledgement, microseconds.
    std::vector<std::int64_t> BlockRoundTripsUs;
};

class TPacketLink {
public:
    virtual ~TPacketLink() = default;

    // Framing; failures raise TError, a line that is gone raises TLinkLost.
    virtual void SendCommand(char command) = 0;
    virtual void SendPacket(const std::string& data) = 0;
    virtual std::string ReceivePacket(int timeoutMs) = 0;
    // One byte as it stands: no drain, no pause (the device's server stops
    // on the kill byte at once).
    virtual void SendByte(char byte) = 0;
    // Discards whatever the device sent unasked.
    virtual void Purge() = 0;
    // True when the device has hung up where the line can tell.
    virtual bool PeerClosed() = 0;
    // The serial port, for the boot loader's dialogue; null on other lines.
    virtual TComHandle SerialPort() const = 0;

    // Copies, once a command has told the device what comes; each runs as a
    // worker under caption, and leaves the line ready for the next command.
    virtual TCopyOutcome ReceiveFile(const std::string& caption, const TReceiveTarget& target,
                                     std::int64_t expectedSize) = 0;
    virtual TCopyOutcome ReceiveScreen(const TReceiveTarget& target) = 0;
    virtual TCopyOutcome SendFile(const std::string& caption, const TLocalFile& file) = 0;
};
