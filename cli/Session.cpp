#include "cli/Session.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int TerminalColumns()
{
    winsize size {};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

} // namespace

TSession::TSession(const TRequest& request)
    : request_(request), host_(std::cerr), device_(host_)
{
    host_.Quiet = request.Quiet;
    host_.Interactive = ::isatty(STDERR_FILENO) == 1;
    host_.Columns = TerminalColumns; // asked each time: the window may be resized
    device_.TesselMode = !request.Legacy;
    device_.OnLog = [this](const std::string& text) { Logged(text); };
}

TXModemServer& TSession::Device()
{
    if (!opened_) {
        Open();
        opened_ = true;
    }
    return device_;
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
        // Quiet hides status lines, but the reason belongs to the error (whose
        // own text was logged last).
        if (request_.Quiet)
            for (std::size_t i = 0; i + 1 < openLog_.size(); ++i)
                std::cerr << openLog_[i] << std::endl;
        throw;
    }
    opening_ = false;
    if (device_.PortName().empty()) // probing found nothing; it only logs that
        throw TError(device_.LastMessage());
}

void TSession::Logged(const std::string& text)
{
    if (opening_)
        openLog_.push_back(text);
    host_.Status(text);
}
