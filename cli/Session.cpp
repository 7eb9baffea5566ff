#include "cli/Session.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <grp.h>
#include <iostream>
#include <sys/stat.h>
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
    opening_ = true;
    try {
        device_.Open(name);
    } catch (const TError&) {
        opening_ = false;
        throw OpenFailure();
    }
    opening_ = false;
    if (device_.PortName().empty()) // probing found nothing; it only logs that
        throw THintedError(device_.LastMessage(),
                           "'linkbench ports --probe' shows what answers on each port; -p names one");
}

THintedError TSession::OpenFailure() const
{
    // The link's own text comes last; the reason, when there is one, before it.
    const std::string reason = openLog_.size() >= 2 ? openLog_[openLog_.size() - 2] : "";
    if (!request_.Host.empty())
        return THintedError(reason.empty() ? "cannot connect to " + request_.Host : reason,
                            "is the device's server running and reachable at that address?");
    const std::string port = request_.Port;
    if (reason.rfind("Cannot open ", 0) != 0)
        return THintedError("no device answered on " + port + ": is it on and its server running?", "");
    // "Cannot open PORT: why. More advice."
    const std::string cause = reason.substr(0, reason.find(". "));
    if (cause.find("permission denied") == std::string::npos)
        return THintedError(cause.back() == '.' ? cause.substr(0, cause.size() - 1) : cause, "");
    struct stat status { };
    const group* owner = ::stat(port.c_str(), &status) == 0 ? ::getgrgid(status.st_gid) : nullptr;
    const std::string name = owner ? owner->gr_name : "dialout";
    return THintedError(cause, "join the port's group with 'sudo usermod -aG " + name +
                                   " \"$USER\"', then log in again");
}

void TSession::Logged(const std::string& text)
{
    if (opening_)
        openLog_.push_back(text);
    host_.Status(text);
}
