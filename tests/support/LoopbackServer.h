#pragma once
// A one-client TCP server on 127.0.0.1 for tests that play the device's
// network side byte by byte.

#include "platform/Fd.h"

#include <string>

class TLoopbackServer {
public:
    TLoopbackServer(); // listens on an ephemeral port
    ~TLoopbackServer();
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;

    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Waits for the client; false when none came within timeoutMs.
    bool Accept(int timeoutMs = 5000);
    void Write(const std::string& bytes);
    // Reads exactly count bytes, or what arrived within timeoutMs.
    std::string Read(std::size_t count, int timeoutMs = 3000);
    // Closes the client's connection.
    void Hangup();

private:
    TFd listener_;
    TFd client_;
    int port_ = 0;
};
