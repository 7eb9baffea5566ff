#pragma once
// A blocking TCP client: connect with a time-out, send everything, receive
// with a bound on silence, and notice when the peer has closed.

#include "platform/Fd.h"

#include <cstddef>
#include <string>

class TTcpClient {
public:
    TTcpClient() = default;
    ~TTcpClient();
    TTcpClient(const TTcpClient&) = delete;
    TTcpClient& operator=(const TTcpClient&) = delete;

    // Connects to host (name or address) and port; raises TError with the
    // reason. Any earlier connection is closed first.
    void Connect(const std::string& host, int port, int timeoutMs);
    // Takes over a socket connected elsewhere (the user's agent lends its
    // connection to the device). Any earlier connection is closed first.
    void Adopt(TFd socket);
    void Close();
    // Ends the connection both ways from any thread: a send or a receive
    // waiting on it, in another thread, returns at once with the connection
    // gone. The descriptor stays until Close, which then resets it.
    void Abort();

    // Sends all bytes; raises TError.
    void SendAll(const char* data, std::size_t count);
    void SendAll(const std::string& bytes) { SendAll(bytes.data(), bytes.size()); }

    // Receives what has arrived, up to count bytes, waiting at most timeoutMs
    // for the first of them. Returns the count; 0 when the peer has closed or
    // reset the connection.
    // Raises TError on a failure or when nothing arrived in time.
    std::size_t Receive(char* buffer, std::size_t count, int timeoutMs);

    // True when the peer has closed its side (checked without waiting and
    // without taking any pending byte).
    bool PeerClosed() const;

    // The socket's descriptor, -1 when not connected, for an owner that lends
    // the connection to another program (a dup of it).
    int Descriptor() const { return fd_.Get(); }

private:
    TFd fd_;
};

// Splits "host", "host:port", "[v6]" or "[v6]:port"; port stays as given when
// none is named. Raises TError for a malformed port.
void SplitHostPort(const std::string& address, std::string& host, int& port);
