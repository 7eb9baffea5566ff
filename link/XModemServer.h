#pragma once
// The device connection: the one object through which the program talks to
// the handheld. It opens and closes the link (a serial port, probing of all
// ports, or TCP/IP), runs every exchange over the line it opened (a
// TPacketLink, which frames it), reports status texts and raises every
// failure as a TError whose message begins with "Error (".

#include "link/PacketLink.h"
#include "link/ReceiveTarget.h"
#include "link/SerialChannel.h"
#include "link/DeviceEntry.h"
#include "link/LocalFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class THost;
class TLineSource;
class TRunningThread;

// How the connection's try of one serial port or network address ended.
enum class TAttemptResult {
    Connected,
    UpgradeMode,   // the port answered the version probe empty: its boot loader
    CannotOpen,    // the system refused the port (SystemError says why)
    NoAnswer,      // the port opened but nothing answered the version probe
    Noise,         // the port opened but the line kept talking: noise, no answer
    CannotConnect, // the network address could not be reached (Reason says why)
};

struct TConnectAttempt {
    std::string Name; // the port's path, or the address as given
    TAttemptResult Result = TAttemptResult::Connected;
    int SystemError = 0;
    std::string Reason;
};

// What the connection is open on.
enum class TConnectionState {
    Closed,
    Probing, // "AUTO": trying every serial port in turn
    Serial,
    Tcp,
};

class TXModemServer {
public:
    explicit TXModemServer(THost& host);
    ~TXModemServer();
    TXModemServer(const TXModemServer&) = delete;
    TXModemServer& operator=(const TXModemServer&) = delete;

    // Connection.
    // "" or "disconnect" (any letter case) closes, "AUTO" probes the serial
    // ports, "TCP/IP" connects to address ("host" or "host:port"; empty: none
    // was given), anything else is a serial port. Raises on failure, which
    // always leaves it closed.
    void Open(const std::string& name, const std::string& address = {});
    void Close();
    // Where the line comes from; null (the default): the port is opened and
    // the address connected to here. With a source every line is had from
    // it and every close told to it; it must outlive the connection, or be
    // unset while the connection is closed.
    void SetLineSource(TLineSource* source) { source_ = source; }
    void SetSpeed(const std::string& text);
    void Detect();
    void HandleDisconnect();

    // State.
    bool IsConnected();
    // False once the device has hung up the open line where the line can
    // tell (a socket the device closed, a serial port whose device is gone),
    // which then closes the connection; not looked at while a worker holds it.
    bool LineAlive();
    bool IsTcp() const { return state_ == TConnectionState::Tcp; }
    void CheckReady();
    // The connection's name: the serial port's path, "TCP/IP", "AUTO" while
    // probing; empty when closed.
    const std::string& PortName() const { return portName_; }
    const std::string& Version() const { return version_; }
    bool UpgradeMode() const { return upgradeMode_; }
    const std::string& LastMessage() const { return lastMessage_; }
    const std::string& Speed() const { return speed_; }
    // What each port or address tried by the last Open came to, in the order
    // tried: one for a name, every port passed over for "AUTO".
    const std::vector<TConnectAttempt>& Attempts() const { return attempts_; }
    // Answer packets received since the last Open (kept once it closes): a
    // device that hangs up before the first is refusing the commands itself.
    int AnswersSinceOpen() const { return answers_; }
    // Whether the line last opened is (or, once closed, was) TCP/IP.
    bool OpenedOverTcp() const { return openedOverTcp_; }
    // Another program has used the line since this connection last did: how
    // long it has been quiet is no longer known here.
    void LineUsedElsewhere();
    // The serial port, for the boot loader's dialogue; null unless open on one.
    TComHandle Port() const { return link_ ? link_->SerialPort() : nullptr; }
    THost& Host() const { return host_; }

    // Status and errors.
    void Log(const std::string& text);
    [[noreturn]] void Fail(const std::string& text) { Fail(TLinkFault::Other, text); }
    // Logs text and raises it as a TLinkError of that fault.
    [[noreturn]] void Fail(TLinkFault fault, const std::string& text);
    void Progress(const std::string& text, TReportKind kind, std::int64_t position, std::int64_t max,
                  TProgressUnit unit);
    TReportFn ProgressFn()
    {
        return [this](auto&&... args) { Progress(args...); };
    }

    // Framing, on the open line. A line lost under it (a socket that fails,
    // an answer too long to read to its end) closes the connection first.
    void SendCommand(char command);
    void SendPacket(const std::string& data);
    std::string ReceivePacket(int timeoutMs);

    // Shows the progress dialog with caption while the worker runs, until
    // the dialog closes; then asks the worker to stop and waits for it, with
    // the user interface still painting. A cancel while the worker still runs
    // also calls abort, when given, which ends a wait of the worker's on the
    // line at once. Meanwhile the connection is busy: the worker alone uses
    // the line. Cancel when the user (or a signal) cancelled the run.
    TDialogResult RunWorker(TRunningThread& worker, const std::string& caption,
                            const std::function<void()>& abort = nullptr);
    // Waits ms for the device, the user interface still painting: every
    // pause of the device's (after a file, before a listing, after a change
    // of its files, around a command), which a batch of many files adds up.
    void Pause(int ms);
    // True while a worker holds the line. Every call that would reach the
    // line then (a timer, a menu command, a disconnect from a dialog's own
    // event loop) is refused with kBusy instead.
    bool Busy() const { return busy_; }
    static constexpr const char* kBusy = "Busy with a transfer: wait for it to end or cancel it";
    static constexpr const char* kUnableToOpen = "The Linkbench is unable to open the communication com :";

    // Device commands.
    void ChangeDir(std::string path);
    void ListDir(const std::string& path, std::vector<TDeviceEntry>& entries);
    // The progress dialog shows caption, "Copying NAME" when empty.
    [[nodiscard]] bool GetFile(const std::string& remoteName, const TReceiveTarget& target,
                               std::int64_t expectedSize, const std::string& caption = {});
    // Sends a local file examined before: the size announced is the one it
    // had then, and no more than that is sent.
    [[nodiscard]] bool PutFile(const std::string& remoteName, const TLocalFile& file);
    // The same for a file examined here, refused before the command goes out.
    [[nodiscard]] bool PutFile(const std::string& remoteName, const std::string& localPath);
    // The name PutFile stores a local file under: remoteName, except for the
    // three driver files, which the device keeps under names of its own.
    static std::string StoredName(const std::string& remoteName, const std::string& localPath);
    void DeleteFile(const std::string& name);
    void RenameFile(const std::string& oldName, const std::string& newName);
    void SendKey(std::uint32_t charCode, std::uint32_t keyData);
    void Kill();
    [[nodiscard]] bool CaptureScreen(const TReceiveTarget& target);

    // Why the last GetFile, PutFile or CaptureScreen that returned false did
    // not complete: the error its transfer reported.
    const std::string& TransferFailure() const { return transferFailure_; }
    // How the last GetFile, PutFile or CaptureScreen ended.
    TTransferEnd TransferEnd() const { return transferEnd_; }
    // The last serial send's block round trips (TBlockSender::RoundTripsUs);
    // empty after any other copy.
    const std::vector<std::int64_t>& BlockRoundTripsUs() const { return blockRoundTripsUs_; }

    bool TesselMode = true;
    TLogFn OnLog;

    static constexpr int kTcpPort = 46601;

private:
    // Open without its check for the connection already open.
    void OpenAnew(const std::string& name);
    void OpenTcp(const std::string& name);
    void OpenSerial(const std::string& name);
    // The port to open the serial line on: opened here, or lent by the source.
    std::unique_ptr<TSerialPort> OpenPort(int& systemError);
    // Closes the line; broken: it closed out of step with the device (a
    // failure on it, a copy cut off), which its source must know.
    void CloseLine(bool broken);
    void CheckNotBusy();
    // The open line; raises when there is none.
    TPacketLink& Link();
    // Runs call on the open line; a TLinkLost closes the connection and is
    // raised as its text.
    template <typename Call>
    decltype(auto) OnLink(Call&& call);
    // Keeps how a copy ended; one that left the line out of step closes it.
    bool CopyEnded(const TCopyOutcome& outcome);

    THost& host_;
    TLineSource* source_ = nullptr;
    bool lineFromSource_ = false; // the open line is the source's, to be told of its close
    std::string lastMessage_;
    bool upgradeMode_ = false;
    std::unique_ptr<TPacketLink> link_;
    std::string portName_;
    std::string address_; // the network address "TCP/IP" connects to
    TConnectionState state_ = TConnectionState::Closed;
    bool busy_ = false;
    std::string speed_ = "115200";
    std::string version_;
    std::string transferFailure_;
    TTransferEnd transferEnd_ = TTransferEnd::Done;
    std::vector<std::int64_t> blockRoundTripsUs_;
    std::vector<TConnectAttempt> attempts_;
    int answers_ = 0;
    bool openedOverTcp_ = false;
};

template <typename Call>
decltype(auto) TXModemServer::OnLink(Call&& call)
{
    TPacketLink& link = Link();
    try {
        return call(link);
    } catch (const TLinkLost& lost) {
        HandleDisconnect();
        Fail(lost.Fault, lost.what());
    }
}
