#include "link/XModemServer.h"

#include "platform/Deadline.h"

#include "link/Host.h"
#include "link/LineSource.h"
#include "link/SerialLink.h"
#include "link/TcpLink.h"
#include "platform/Error.h"
#include "platform/SerialPortList.h"
#include "platform/Thread.h"
#include "platform/Utils.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

namespace {

const std::string kUnableToOpen = TXModemServer::kUnableToOpen;

// Special connection names compare in any letter case and are kept in upper
// case; a serial port keeps its path as given, since Linux paths are
// case-sensitive.
bool IsSpecialName(const std::string& name)
{
    const std::string upper = UpperCase(name);
    return upper == "AUTO" || upper == "TCP/IP" || upper == "DISCONNECT";
}

std::string ConnectionName(const std::string& name)
{
    return IsSpecialName(name) ? UpperCase(name) : name;
}

} // namespace

TXModemServer::TXModemServer(THost& host) : host_(host)
{
}

TXModemServer::~TXModemServer()
{
    Close();
}

// ---- connection -----------------------------------------------------------

void TXModemServer::CheckNotBusy()
{
    if (busy_)
        Fail(TLinkFault::Busy, kBusy);
}

void TXModemServer::Open(const std::string& name, const std::string& address)
{
    CheckNotBusy();
    if (SameText(name, portName_))
        return; // choosing the same connection again does not reconnect
    address_ = address;
    attempts_.clear();
    answers_ = 0;
    openedOverTcp_ = false;
    OpenAnew(name);
}

void TXModemServer::OpenAnew(const std::string& name)
{
    Close();
    const std::string newName = ConnectionName(name);
    if (newName.empty() || newName == "DISCONNECT")
        return;
    portName_ = newName;
    if (portName_ == "AUTO") {
        state_ = TConnectionState::Probing;
        Detect();
    } else if (portName_ == "TCP/IP") {
        OpenTcp(name);
    } else if (!speed_.empty()) {
        OpenSerial(name);
    }
}

void TXModemServer::Close()
{
    CloseLine(false);
}

void TXModemServer::CloseLine(bool broken)
{
    link_.reset();
    portName_.clear();
    state_ = TConnectionState::Closed;
    // Told once the descriptor it lent is closed.
    if (std::exchange(lineFromSource_, false) && source_)
        source_->Closed(broken);
}

void TXModemServer::OpenTcp(const std::string& name)
{
    const std::string address = address_;
    if (address.empty()) {
        Close();
        Fail(TLinkFault::CannotOpen, kUnableToOpen + address);
    }
    try {
        std::string host;
        int port = kTcpPort;
        SplitHostPort(address, host, port);
        host_.ProcessMessages();
        if (source_) {
            TFd socket = source_->ConnectTcp(host, port, TTcpLink::kConnectTimeoutMs);
            link_ = std::make_unique<TTcpLink>(*this, std::move(socket));
            lineFromSource_ = true;
        } else {
            link_ = std::make_unique<TTcpLink>(*this, host, port);
        }
        state_ = TConnectionState::Tcp;
        openedOverTcp_ = true;
        Log("Device connected on " + portName_);
    } catch (const TError& e) {
        Log(e.what());
        attempts_.push_back({address, TAttemptResult::CannotConnect, 0, e.what()});
        Close();
        Fail(TLinkFault::CannotOpen, kUnableToOpen + name);
    }
}

void TXModemServer::OpenSerial(const std::string& name)
{
    int openError = 0;
    try {
        Log("Opening Comm " + portName_);
        link_ = std::make_unique<TSerialLink>(*this, OpenPort(openError));
        lineFromSource_ = source_ != nullptr;
        state_ = TConnectionState::Serial;
        SendCommand('V');
        version_ = ReceivePacket(500);
        upgradeMode_ = version_.empty();
        attempts_.push_back({name, upgradeMode_ ? TAttemptResult::UpgradeMode : TAttemptResult::Connected});
        Log("Device connected on " + portName_);
    } catch (const TError& e) {
        if (openError != 0)
            Log("Cannot open " + name + ": " + SystemErrorText(openError));
        const bool noise = std::string_view(e.what()).find(kLineNotSilent) != std::string_view::npos;
        attempts_.push_back({name,
                             openError != 0 ? TAttemptResult::CannotOpen
                             : noise        ? TAttemptResult::Noise
                                            : TAttemptResult::NoAnswer,
                             openError});
        Close();
        Fail(TLinkFault::CannotOpen, kUnableToOpen + name);
    }
}

std::unique_ptr<TSerialPort> TXModemServer::OpenPort(int& systemError)
{
    if (!source_)
        return OpenCom(portName_, &systemError);
    TFd fd = source_->OpenSerial(portName_);
    if (!fd.Valid()) {
        systemError = errno != 0 ? errno : EIO;
        RaiseError("Cannot open com");
    }
    return TSerialPort::Adopt(std::move(fd), portName_);
}

void TXModemServer::SetSpeed(const std::string& text)
{
    CheckNotBusy();
    if (text == speed_)
        return;
    const std::string remembered = portName_;
    Close();
    speed_ = text;
    Open(remembered, address_);
}

void TXModemServer::Detect()
{
    for (const std::string& name : SerialPortsInProbeOrder()) {
        if (IsSpecialName(name))
            continue; // a port list cannot ask for another probe or the network
        try {
            // The first port that opens without raising ends the probe, even one that answers in
            // upgrade mode.
            OpenAnew(name); // each port passed over stays in the attempts
            return;
        } catch (const TError&) {
            // not this one: try the next port
        }
    }
    // A probe that finds nothing logs this and returns without raising, unlike a named port that
    // fails.
    Close();
    Log("No device detected. Check: the cable connection. If the device is turned ON");
}

void TXModemServer::HandleDisconnect()
{
    CloseLine(true);
}

// ---- state ----------------------------------------------------------------

bool TXModemServer::IsConnected()
{
    return LineAlive() && !portName_.empty() && !upgradeMode_;
}

bool TXModemServer::LineAlive()
{
    // Neither the blocking socket nor the port raises an event when the
    // device hangs up, so look (unless a worker is reading the line).
    if (link_ && !busy_ && link_->PeerClosed())
        HandleDisconnect();
    return !portName_.empty();
}

void TXModemServer::LineUsedElsewhere()
{
    if (const TComHandle port = Port())
        port->CountAsTraffic(); // the next drain waits its quiet out again
}

void TXModemServer::CheckReady()
{
    CheckNotBusy();
    if (!IsConnected())
        Fail(TLinkFault::NotReady, "No device connected or device in upgrade mode");
}

// ---- status and errors ----------------------------------------------------

void TXModemServer::Log(const std::string& text)
{
    lastMessage_ = text;
    if (OnLog)
        OnLog(text);
}

void TXModemServer::Fail(TLinkFault fault, const std::string& text)
{
    Log(text);
    throw TLinkError(fault, "Error (" + text + ")");
}

void TXModemServer::Progress(const std::string& text, TReportKind kind, std::int64_t position,
                             std::int64_t max, TProgressUnit unit)
{
    host_.ReportProgress(text, kind, position, max, unit);
}

TDialogResult TXModemServer::RunWorker(TRunningThread& worker, const std::string& caption,
                                       const std::function<void()>& abort)
{
    const auto stop = [&](bool cancelled) {
        worker.Terminate();
        if (cancelled && abort && !worker.Finished())
            abort();
        worker.WaitFor([this] { host_.KeepPainting(); });
    };
    if (busy_) {
        stop(false); // the line is the running transfer's
        Fail(TLinkFault::Busy, kBusy);
    }
    busy_ = true;
    TDialogResult result = TDialogResult::Cancel;
    try {
        result = host_.ShowProgress(caption, true);
    } catch (...) {
        stop(true);
        busy_ = false;
        throw;
    }
    stop(result == TDialogResult::Cancel);
    busy_ = false;
    return result;
}

void TXModemServer::Pause(int ms)
{
    constexpr int kSliceMs = 10;
    const TDeadline deadline(ms);
    while (!deadline.Expired()) {
        host_.KeepPainting();
        // Short sleeps keep the painting going: a pause of 25 ms sleeps at most 10, 10 and then 5
        // ms.
        Sleep(static_cast<int>(std::min<std::int64_t>(deadline.RemainingMs(), kSliceMs)));
    }
}

// ---- framing --------------------------------------------------------------

TPacketLink& TXModemServer::Link()
{
    if (!link_)
        Fail(TLinkFault::NotReady, "No device connected or device in upgrade mode");
    return *link_;
}

void TXModemServer::SendCommand(char command)
{
    CheckNotBusy();
    OnLink([&](TPacketLink& link) { link.SendCommand(command); });
}

void TXModemServer::SendPacket(const std::string& data)
{
    CheckNotBusy();
    OnLink([&](TPacketLink& link) { link.SendPacket(data); });
}

std::string TXModemServer::ReceivePacket(int timeoutMs)
{
    CheckNotBusy();
    std::string answer = OnLink([&](TPacketLink& link) { return link.ReceivePacket(timeoutMs); });
    // Reached only when the packet arrived, so a time-out that raises is not counted, while an
    // empty answer is.
    ++answers_;
    return answer;
}

bool TXModemServer::CopyEnded(const TCopyOutcome& outcome)
{
    transferFailure_ = outcome.Failure;
    transferEnd_ = outcome.End;
    blockRoundTripsUs_ = outcome.BlockRoundTripsUs;
    if (outcome.OutOfStep) {
        Log("Connection closed: the copy stopped half-way");
        CloseLine(true);
    }
    return outcome.Done();
}
