#include "ConsoleHost.h"

#include "Clock.h"
#include "Utils.h"

#include <csignal>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace {

TConsoleHost* interruptTarget = nullptr;

extern "C" void OnInterrupt(int)
{
    if (interruptTarget)
        interruptTarget->RequestCancel();
}

std::string OneLine(const std::string& text)
{
    return ReplaceAll(ReplaceAll(text, "\r\n", " "), "\n", " ");
}

std::string Bytes(std::int64_t n)
{
    char text[32];
    if (n >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", n / 1048576.0);
    else if (n >= 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", n / 1024.0);
    else
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(n));
    return text;
}

} // namespace

TConsoleHost::TConsoleHost(std::ostream& out) : out_(out) {}

void TConsoleHost::CatchInterrupt()
{
    interruptTarget = this;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

int TConsoleHost::ShowProgress(const std::string& caption, bool)
{
    caption_ = caption;
    showing_ = true;
    finished_ = false;
    barDrawn_ = false;
    cancel_ = false;
    startTick_ = GetTickCount();
    if (!Quiet)
        out_ << caption << std::endl;
    while (!finished_ && !cancel_)
        sync_.ServeFor(100);
    showing_ = false;
    EndProgressLine();
    if (!finished_ && !Quiet)
        out_ << "Cancelled" << std::endl;
    return finished_ ? 1 : 2;
}

void TConsoleHost::ReportProgress(const std::string& text, int kind, std::int64_t position,
                                  std::int64_t max, int)
{
    if (OnLogLine)
        OnLogLine(text);
    if (!showing_)
        return;
    if (kind == 3) {
        finished_ = true;
        return;
    }
    if (kind == 2) {
        if (!Quiet)
            DrawProgress(position, max);
        return;
    }
    if (kind == 0 || !Quiet) {
        EndProgressLine();
        out_ << OneLine(text) << std::endl;
    }
}

void TConsoleHost::DrawProgress(std::int64_t position, std::int64_t max)
{
    const double seconds = (GetTickCount() - startTick_) / 1000.0;
    const double rate = seconds > 0 ? position / seconds : 0;
    const int percent = max > 0 ? static_cast<int>(position * 100 / max) : 0;
    std::ostringstream line;
    line << Bytes(position) << " / " << Bytes(max) << " (" << percent << "%)";
    if (rate > 0) {
        line << "  " << Bytes(static_cast<std::int64_t>(rate)) << "/s";
        line << "  " << static_cast<long long>((max - position) / rate) << " s left";
    }
    if (Interactive) {
        constexpr int kWidth = 24;
        const int filled = max > 0 ? static_cast<int>(position * kWidth / max) : 0;
        out_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] "
             << line.str() << "\033[K" << std::flush;
        barDrawn_ = true;
    } else {
        out_ << line.str() << std::endl;
    }
}

void TConsoleHost::EndProgressLine()
{
    if (barDrawn_) {
        out_ << std::endl;
        barDrawn_ = false;
    }
}

void TConsoleHost::AppendLog(const std::string& line)
{
    if (OnLogLine)
        OnLogLine(line);
}

void TConsoleHost::ShowMessage(const std::string& caption, const std::string& text)
{
    EndProgressLine();
    out_ << caption << ": " << OneLine(text) << std::endl;
}

bool TConsoleHost::AskAddress(std::string& address)
{
    address = Address;
    return !Address.empty();
}
