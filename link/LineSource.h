#pragma once
// Where a connection gets its line. Without a source the connection opens the
// serial port or connects to the address itself, as the only program on the
// device. The user's agent owns the line when several programs share one
// device: its source borrows the descriptor the agent holds (the port opened
// once, with its line settings, or the one socket to the device), so the
// bytes go straight between this program and the line.

#include "platform/Fd.h"

#include <string>

class TLineSource {
public:
    virtual ~TLineSource() = default;

    // A descriptor of the serial port at path with its line settings applied;
    // an invalid TFd with errno set when it cannot be had (the system's
    // reason, EBUSY when another owner holds the port). The connection adopts
    // it (TSerialPort::Adopt): it neither sets nor restores the port's
    // settings, which stay its owner's.
    virtual TFd OpenSerial(const std::string& path) = 0;
    // A socket connected to host and port; raises TError with the reason.
    virtual TFd ConnectTcp(const std::string& host, int port, int timeoutMs) = 0;
    // The connection has closed the line it was given. broken: the line is
    // out of step (a copy cut off, a cancel that ended a TCP/IP copy, a
    // socket that failed), so its owner must not lend it again as it is.
    virtual void Closed(bool broken) = 0;
};
