#pragma once
// The device's TCP server socket. It listens on loopback addresses only
// (127.0.0.0/8, ::1, localhost): the simulator never offers the device's
// files to another machine.

#include "platform/Fd.h"

#include <string>

namespace sim {

// True for a loopback address written as the listener takes it.
bool IsLoopbackAddress(const std::string& address);

class TListener {
public:
    // Port 0 picks a free port. Raises TError for any other address or when
    // the port cannot be had.
    TListener(const std::string& address, int port);

    int Port() const { return port_; }
    // The address as it can be written in "host:port".
    const std::string& Address() const { return address_; }

    // The next connection; raises TStopped when stopFd turns readable.
    TFd Accept(int stopFd);

private:
    TFd socket_;
    std::string address_;
    int port_ = 0;
};

} // namespace sim
