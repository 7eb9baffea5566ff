#include "link/XModemServer.h"

#include "platform/Clock.h"
#include "platform/Error.h"
#include "link/Host.h"
#include "link/SerialFrames.h"
#include "platform/SerialPortList.h"
#include "platform/Thread.h"
#include "platform/Utils.h"
#include "platform/WireBytes.h"

#include <algorithm>

namespace {

const std::string kUnableToOpen = "The Linkbench is unable to open the communication com :";

// Special connection names compare in any letter case and are kept in upper
// case; a serial port keeps its path as given, since Linux paths are
// case-sensitive.
std::string ConnectionName(const std::string& name)
{
    const std::string upper = UpperCase(name);
    return upper == "AUTO" || upper == "TCP/IP" || upper == "DISCONNECT" ? upper : name;
}

} // namespace

TXModemServer::TXModemServer(THost& host) : host_(host) {}

TXModemServer::~TXModemServer()
{
    Close();
}

// ---- connection -----------------------------------------------------------

void TXModemServer::CheckNotBusy()
{
    if (busy_)
        Fail(kBusy);
}

void TXModemServer::Open(const std::string& name)
{
    CheckNotBusy();
    if (SameText(name, portName_))
        return; // choosing the same connection again does not reconnect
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
    CloseCom(port_);
    socket_.Close();
    portName_.clear();
    state_ = TConnectionState::Closed;
}

void TXModemServer::OpenTcp(const std::string& name)
{
    std::string address;
    if (!host_.AskAddress(address)) {
        Close();
        Fail(kUnableToOpen + address);
    }
    try {
        std::string host;
        int port = kTcpPort;
        SplitHostPort(address, host, port);
        host_.ProcessMessages();
        socket_.Connect(host, port, kConnectTimeoutMs);
        state_ = TConnectionState::Tcp;
        Log("Device connected on " + portName_);
    } catch (const TError& e) {
        Log(e.what());
        Close();
        Fail(kUnableToOpen + name);
    }
}

void TXModemServer::OpenSerial(const std::string& name)
{
    try {
        Log("Opening Comm " + portName_);
        port_ = OpenCom(portName_, [this](const std::string& why) { Log(why); });
        state_ = TConnectionState::Serial;
        SendCommand('V');
        version_ = ReceivePacket(500);
        upgradeMode_ = version_.empty();
        if (upgradeMode_)
            host_.ShowMessage("Warning", "Warning, Orvane Tessel in Upgrade mode\r\nPlease Upgrade your system");
        Log("Device connected on " + portName_);
    } catch (const TError&) {
        Close();
        Fail(kUnableToOpen + name);
    }
}

void TXModemServer::SetSpeed(const std::string& text)
{
    CheckNotBusy();
    if (text == speed_)
        return;
    const std::string remembered = portName_;
    Close();
    speed_ = text;
    Open(remembered);
}

void TXModemServer::Detect()
{
    for (const std::string& name : SerialPortsInProbeOrder()) {
        try {
            Open(name);
            return;
        } catch (const TError&) {
            // not this one: try the next port
        }
    }
    Close();
    Log("No device detected. Check: the cable connection. If the device is turned ON");
}

void TXModemServer::HandleDisconnect()
{
    Close();
}

// ---- state ----------------------------------------------------------------

bool TXModemServer::IsConnected()
{
    // The blocking socket raises no event when the device hangs up, so look
    // (unless a worker is reading it).
    if (IsTcp() && !busy_ && socket_.PeerClosed())
        HandleDisconnect();
    return !portName_.empty() && !upgradeMode_;
}

void TXModemServer::CheckReady()
{
    CheckNotBusy();
    if (!IsConnected())
        Fail("No device connected or device in upgrade mode");
}

// ---- status and errors ----------------------------------------------------

void TXModemServer::Log(const std::string& text)
{
    lastMessage_ = text;
    if (OnLog)
        OnLog(text);
}

void TXModemServer::Fail(const std::string& text)
{
    Log(text);
    RaiseError(text);
}

void TXModemServer::Progress(const std::string& text, TReportKind kind, std::int64_t position,
                             std::int64_t max, TProgressUnit unit)
{
    host_.ReportProgress(text, kind, position, max, unit);
}

void TXModemServer::RunWorker(TRunningThread& worker, const std::string& caption)
{
    if (busy_) {
        worker.Terminate();
        worker.WaitFor();
        Fail(kBusy);
    }
    busy_ = true;
    try {
        host_.ShowProgress(caption, true);
    } catch (...) {
        worker.Terminate();
        worker.WaitFor();
        busy_ = false;
        throw;
    }
    worker.Terminate();
    worker.WaitFor();
    busy_ = false;
}

// ---- framing --------------------------------------------------------------

void TXModemServer::SendCommand(char command)
{
    CheckNotBusy();
    if (IsTcp()) {
        SocketSend(std::string(1, command));
        return;
    }
    DrainCom(Port(), 1000, 30);
    WriteCom(Port(), std::string_view(&command, 1));
    Sleep(20);
}

void TXModemServer::SendPacket(const std::string& data)
{
    CheckNotBusy();
    if (IsTcp()) {
        SocketSend(EncodeLE32(static_cast<std::uint32_t>(data.size())) + data);
        return;
    }
    SendSerialPacket(data);
}

void TXModemServer::SendSerialPacket(const std::string& data)
{
    if (data.size() > 0xFFFF)
        Fail("Command too long");
    const std::string frame = SerialPacketFrame(data);
    SetComTimeouts(Port(), 1000, 0);
    for (int failures = 0;;) {
        WriteCom(Port(), frame);
        std::string answer(1, '\0');
        ReadCom(Port(), answer);
        if (answer[0] == ACK)
            return;
        if (++failures > 4)
            Fail("Too many errors");
        Log("Error or timeout");
        DrainCom(Port(), 1000, 0);
    }
}

void TXModemServer::SocketSend(std::string_view bytes)
{
    try {
        socket_.SendAll(bytes.data(), bytes.size());
    } catch (const TError& e) {
        HandleDisconnect();
        Fail(e.what());
    }
}

std::string TXModemServer::ReceivePacket(int timeoutMs)
{
    CheckNotBusy();
    if (IsTcp())
        return ReceiveSocketBytes(ReceiveSocketLength());
    return ReceiveSerialPacket(timeoutMs);
}

std::string TXModemServer::ReceiveSerialPacket(int timeoutMs)
{
    for (int failures = 0;;) {
        // The wait grows with the length the device announces, but a device
        // that stops sending for timeoutMs is not going to finish: an
        // untrusted length must not keep the program waiting for minutes.
        SetComTimeouts(Port(), timeoutMs, 30, timeoutMs);
        std::string header(2, '\0');
        const int got = ReadCom(Port(), header);
        std::string data;
        bool good = false;
        if (got == 2) {
            const TAnswerHeader announced = ParseAnswerHeader(header[0], header[1]);
            if (announced.UpgradeMode)
                return {}; // the boot loader's answer: the device is in upgrade mode
            data.assign(announced.DataLength, '\0');
            if (ReadCom(Port(), data) == static_cast<int>(data.size())) {
                std::string sum(1, '\0');
                good = ReadCom(Port(), sum) == 1 && AnswerIntact(data, sum[0]);
            }
        }
        if (good) {
            WriteCom(Port(), std::string(1, ACK));
            return data;
        }
        DrainCom(Port(), timeoutMs, 30);
        ++failures;
        WriteCom(Port(), std::string(1, NAK));
        if (failures >= 4)
            Fail("Too many errors");
    }
}

std::uint32_t TXModemServer::ReceiveSocketLength()
{
    const std::string header = ReceiveSocketBytes(4);
    return DecodeLE32(header);
}

std::string TXModemServer::ReceiveSocketBytes(std::size_t count)
{
    if (count > kMaxSocketAnswer) {
        // Reading on would leave the rest of this answer in the way of the
        // next one; a clean close is the only safe state.
        HandleDisconnect();
        Fail("Answer too long (" + std::to_string(count) + " bytes announced)");
    }
    // Grow with what arrives, never with what was announced.
    std::string result;
    char buffer[64 * 1024];
    while (result.size() < count) {
        std::size_t n = 0;
        try {
            n = socket_.Receive(buffer, std::min(sizeof buffer, count - result.size()), kSocketSilenceMs);
        } catch (const TError& e) {
            HandleDisconnect();
            Fail(e.what());
        }
        if (n == 0) {
            HandleDisconnect();
            Fail("Device closed the connection");
        }
        result.append(buffer, n);
    }
    return result;
}
