#include "cli/Session.h"

#include "cli/Interrupt.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int TerminalColumns()
{
    // When stderr is no terminal the call fails and the width is 0.
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

} // namespace

TConnectRequest ConnectRequestOf(const TRequest& request)
{
    if (!request.Host.empty())
        return TConnectRequest::Tcp(request.Host, request.Legacy);
    if (SameText(request.Port, "auto"))
        return TConnectRequest::Auto(request.Legacy);
    return TConnectRequest::Serial(request.Port, request.Legacy);
}

TSession::TSession(const TRequest& request)
    : request_(request),
      host_(std::cerr, {.Quiet = request.Quiet,
                        .Verbose = request.Verbose,
                        .Interactive = ::isatty(STDERR_FILENO) == 1,
                        .Columns = TerminalColumns}), // asked each time: the window may be resized
      device_(host_)
{
    device_.Files().SetJobObserver(&host_);
    device_.OnLog = [this](const std::string& text) { host_.Status(text); };
    device_.OnNotice = [this](const std::string& caption, const std::string& text) {
        host_.ShowMessage(caption, text);
    };
    if (!UseAgent())
        return;
    agent_ = std::make_unique<TAgentClient>(host_);
    agent_->Program = "linkbench";
    agent_->Cancelled = [] { return InterruptSignal() != 0; };
    // Not an error: -q keeps it back with the progress.
    agent_->OnWaiting = [this](const std::string& text) {
        if (!request_.Quiet)
            host_.ShowError("linkbench: " + text);
    };
    device_.SetLineSource(agent_.get());
    device_.SetTurns(agent_.get());
    WatchTempFiles(agent_.get());
}

TSession::~TSession()
{
    // The line goes back before the agent's client does.
    device_.Close();
    WatchTempFiles(nullptr);
}

TDeviceSession& TSession::Device()
{
    // Opened on first use, and again when the device closed the connection
    // (a batch goes on after a failure with -k).
    try {
        if (!opened_) {
            opened_ = true;
            device_.Open(ConnectRequestOf(request_));
        } else {
            device_.EnsureOpen();
        }
    } catch (const TDeviceError& e) {
        throw WithProbeHint(e, ConnectRequestOf(request_));
    }
    return device_;
}
