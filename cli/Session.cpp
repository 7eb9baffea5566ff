#include "cli/Session.h"

#include "app/PortDiagnosis.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int TerminalColumns()
{
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

} // namespace

TSession::TSession(const TRequest& request)
    : request_(request),
      host_(std::cerr, {.Quiet = request.Quiet,
                        .Verbose = request.Verbose,
                        .Interactive = ::isatty(STDERR_FILENO) == 1,
                        .Columns = TerminalColumns}), // asked each time: the window may be resized
      device_(host_)
{
    device_.TesselMode = !request.Legacy;
    files_.SetJobObserver(&host_);
    device_.OnLog = [this](const std::string& text) { Logged(text); };
}

TXModemServer& TSession::Device()
{
    // Opened on first use, and again when the device closed the connection
    // (a batch goes on after a failure with -k).
    if (!opened_ || device_.PortName().empty()) {
        files_.Forget();
        Open();
        opened_ = true;
    }
    return device_;
}

TFileService& TSession::Files()
{
    Device();
    return files_;
}

void TSession::Open()
{
    std::string name = SameText(request_.Port, "auto") ? "AUTO" : request_.Port;
    if (!request_.Host.empty()) {
        host_.Address = request_.Host;
        name = "TCP/IP";
    }
    try {
        device_.Open(name);
    } catch (const TError&) {
        throw OpenFailure();
    }
    if (device_.PortName().empty()) { // probing found nothing; it only logs that
        THintedError failure = OpenFailure();
        failure.Hint +=
            (failure.Hint.empty() ? "" : "; ") +
            std::string("'linkbench ports --probe' shows what answers on each port; -p names one");
        throw failure;
    }
}

THintedError TSession::OpenFailure() const
{
    const std::string requested = request_.Host.empty() ? request_.Port : "TCP/IP";
    const TFailureText text = DescribeOpenFailure(device_, requested);
    return THintedError(text.Cause, text.Hint);
}

void TSession::Logged(const std::string& text)
{
    host_.Status(text);
}
