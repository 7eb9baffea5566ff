#pragma once
// The device as a face holds it: one connection, opened as a request asks and
// again after a loss, and the one file service on it. The window, the command
// line and the mount each hold a session and nothing of the link below it, so
// that a connection that cannot be opened is told in the same words on every
// face: app/PortDiagnosis's cause and hint.

#include "app/DeviceError.h"
#include "app/DeviceNotice.h"
#include "app/FailureText.h"
#include "app/FileService.h"

#include <functional>
#include <memory>
#include <string>

class THost;
class TLineSource;
class TLineTurns;
class TXModemServer;

// What to connect to.
struct TConnectRequest {
    enum class TVia {
        Auto,   // every serial port in turn, until a device answers
        Serial, // the port named by Place
        Tcp,    // the network address in Place ("host" or "host:port")
    };
    TVia Via = TVia::Auto;
    std::string Place;
    bool Legacy = false; // the older calculator's commands instead of the Tessel's

    static TConnectRequest Auto(bool legacy = false) { return {TVia::Auto, "", legacy}; }
    static TConnectRequest Serial(std::string port, bool legacy = false)
    {
        return {TVia::Serial, std::move(port), legacy};
    }
    static TConnectRequest Tcp(std::string address, bool legacy = false)
    {
        return {TVia::Tcp, std::move(address), legacy};
    }
};

enum class TSessionState {
    Closed,      // never opened, or closed
    Opening,     // an Open is under way (its log lines arrive meanwhile)
    Connected,   // on Place, whose device answered with Version
    Lost,        // was open; the device or the line closed it since
    UpgradeMode, // on Place, whose device answers with its boot loader
};

struct TSessionStatus {
    TSessionState State = TSessionState::Closed;
    std::string Place;   // the serial port's path, or the network address
    std::string Version; // the device's version text (serial lines only)
    bool Tcp = false;
};

class TDeviceSession {
public:
    explicit TDeviceSession(THost& host, TServiceOptions options = {});
    ~TDeviceSession();
    TDeviceSession(const TDeviceSession&) = delete;
    TDeviceSession& operator=(const TDeviceSession&) = delete;

    // Opens the connection the request asks for; nothing listed before is
    // kept. A device in upgrade mode opens (only an upgrade can be sent to
    // it; CheckUsable refuses the rest). Raises TDeviceError (CannotOpen)
    // with the cause and hint when no usable device was found, and leaves
    // the session closed.
    void Open(const TConnectRequest& request);
    // Opens the last request's connection again when it was lost (a device
    // that hung up, a copy stopped halfway), or when the device has hung up
    // the line kept open (a TCP/IP device restarted, a serial adapter
    // re-plugged): the port by its name, the address as given. True when it
    // opened anew; nothing, and false, when the line is still open.
    bool EnsureOpen();
    void Close();
    // A dialog that asks the network address was cancelled: closes, and
    // raises as a connection that could not be opened.
    [[noreturn]] void RefuseAddress(const std::string& typed);

    [[nodiscard]] TSessionStatus Status();
    // Open as far as is known, without looking at the line: false once
    // closed, or lost under a command.
    [[nodiscard]] bool IsOpen() const;
    [[nodiscard]] bool Connected() { return Status().State == TSessionState::Connected; }
    // Raises TDeviceError (UpgradeMode) explained when the device answers
    // with its boot loader.
    void CheckUsable();
    const TConnectRequest& Request() const { return request_; }
    // Whether the device answered a command since the connection opened: one
    // that hangs up before it is refusing the commands of this mode.
    [[nodiscard]] bool DeviceAnswered() const;

    // The device's files on this connection.
    TFileService& Files() { return files_; }

    // A line shared with the user's other programs: where the connection
    // gets its line (see link/LineSource.h) and where its calls take their
    // turns (see app/LineTurns.h). Null (the default): the line is this
    // program's alone. Both must outlive the session, or be unset while it
    // is closed. The opening probe and EnsureOpen's look at the line run in
    // a turn too; with a source that lends the line with its first turn, a
    // turn begun while nothing is open is the one the line comes with.
    void SetLineSource(TLineSource* source);
    void SetTurns(TLineTurns* turns) { files_.SetTurns(turns); }

    // Each status text of the connection, as it is written.
    std::function<void(const std::string&)> OnLog;
    // What the device did on its own, for the face to show: found in upgrade
    // mode on opening, its server stopped by Kill.
    TNoticeFn OnNotice;

    // The connection itself, for app/ alone (the diagnosis, the browser).
    TXModemServer& Connection() { return *connection_; }
    const TXModemServer& Connection() const { return *connection_; }

private:
    [[noreturn]] void RaiseOpenFailure();

    std::unique_ptr<TXModemServer> connection_;
    TFileService files_;
    TConnectRequest request_;
    bool opened_ = false;
    bool opening_ = false;
};
