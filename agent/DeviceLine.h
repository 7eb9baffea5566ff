#pragma once
// One line to a device that the agent owns and lends: a serial port opened
// once with its line settings (restored when closed), or one TCP socket to a
// device's address. Each is held under a lock file, so no two agents own one
// port or address.

#include "app/AgentProtocol.h"
#include "platform/Deadline.h"
#include "platform/Fd.h"
#include "platform/SerialPort.h"
#include "platform/TcpClient.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

// A line that could not be opened: the system's errno (0 when the text alone
// says it) and the reason.
class TLineOpenError : public TError {
public:
    TLineOpenError(int systemError, const std::string& text) : TError(text), SystemError(systemError) { }
    int SystemError;
};

// The key of a line: a port's path as given, or "host:port" (a v6 host in
// brackets, 46601 unless named). Raises TError for a malformed address.
std::string LinePlace(TLineKind kind, const std::string& place);

class TDeviceLine {
public:
    // connectMs bounds each connect of a socket (one per address the host has).
    TDeviceLine(TLineKind kind, std::string place, std::string lockPath, int connectMs);
    ~TDeviceLine();

    TLineKind Kind() const { return kind_; }
    const std::string& Place() const { return place_; }

    // Open and not hung up: a serial port whose device is still there, a
    // socket the device has not closed.
    bool Live() const;
    // Opens the line when it is not live (closing a dead one first); raises
    // TLineOpenError. A serial port opens at once; a socket's connect only
    // begins, so the agent serves the others meanwhile: Connecting() holds
    // until ContinueConnect says how it went.
    void BeginOpen();
    bool Connecting() const { return connect_.has_value(); }
    // The descriptor to watch for ConnectEvents (the host's name found, or
    // the connect's answer), and the milliseconds until its time is up.
    int ConnectDescriptor() const;
    short ConnectEvents() const;
    int ConnectDueMs() const;
    // Takes the connect on (its descriptor ready or its time up): true once
    // the line is open, false while it goes on; raises TLineOpenError when
    // no address of the host answered.
    bool ContinueConnect();
    // A copy of the line's descriptor for a program to use in its turns.
    TFd Lend() const;
    // Closes the line: a socket is shut down first, so the device sees the
    // end even while a program still holds a copy.
    void Close();
    // Lets go of the line but leaves a socket's connection to the copy a
    // program holds in its turn (the agent ends: that program's work goes on
    // to its turn's end, and the device sees the end when the program closes
    // it).
    void Release();

    // After a program died in its turn: a serial line is told to cancel (CAN
    // bytes) and then drained until quiet for quietMs (at most limitMs); a
    // socket is closed. True when a drain has begun.
    bool CleanUp(int quietMs, int limitMs);
    bool Draining() const { return drain_.has_value(); }
    // The descriptor to watch while draining.
    int DrainDescriptor() const;
    // Reads and drops what has come; the milliseconds until the drain should
    // be looked at again, or nothing once it is over.
    std::optional<int> Drain();

private:
    void TakeLock();
    void BeginConnect();
    // Starts a connect to the next address; false when none is left.
    bool ConnectNext();
    [[noreturn]] void FailConnect();

    struct TDrainState {
        int QuietMs;
        TDeadline Quiet;
        TDeadline Limit;
    };

    struct TAddresses {
        std::vector<sockaddr_storage> Addresses;
        std::vector<socklen_t> Lengths;
    };
    struct TLookup;
    struct TConnectState {
        std::string Host;
        std::string Service;
        // While a name is looked up.
        std::shared_ptr<TLookup> Lookup;
        TAddresses Found;
        std::size_t Next = 0;
        TFd Socket;
        TDeadline Limit{0};
        int Error = 0;
    };

    TLineKind kind_;
    std::string place_;
    std::string lockPath_;
    int connectMs_;
    TFd lock_;
    std::unique_ptr<TSerialPort> serial_;
    TTcpClient tcp_;
    std::optional<TDrainState> drain_;
    std::optional<TConnectState> connect_;
};
