#include "ConsoleHost.h"

#include "Clock.h"
#include "Utils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace {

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

std::string Duration(std::int64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

} // namespace

TConsoleHost::TConsoleHost(std::ostream& out) : out_(out) {}

// Shows until the finished report or Cancel, like the dialog; and, since a
// console has nobody to close a dialog that a silently failed worker left
// open, also when no worker runs any more.
int TConsoleHost::ShowProgress(const std::string& caption, bool)
{
    caption_ = caption;
    finished_ = false;
    barDrawn_ = false;
    lastError_.clear();
    firstTick_ = -1;
    lastTenth_ = -1;
    cancel_ = false;
    showing_ = true;
    progressInBytes_ = true;
    while (!finished_ && !cancel_ && sync_.WorkersRunning() > 0)
        sync_.ServeFor(100);
    sync_.ServePending();
    showing_ = false;
    EndProgressLine();
    if (cancel_ && !Quiet)
        out_ << "Cancelled" << std::endl;
    return finished_ ? 1 : 2;
}

void TConsoleHost::ReportProgress(const std::string& text, int kind, std::int64_t position,
                                  std::int64_t max, int)
{
    if (OnLogLine)
        OnLogLine(text);
    if (kind == 0)
        lastError_ = text;
    if (!showing_)
        return;
    if (kind == 3) {
        finished_ = true;
        if (!text.empty()) // the upgrade ends with "Device Rebooted"
            Status(text);
    } else if (kind == 2) {
        DrawProgress(position, max);
    } else {
        if (kind == 1) { // a new phase: its rate starts afresh
            firstTick_ = -1;
            lastTenth_ = -1;
            progressInBytes_ = text != "Erasing system";
        }
        Status(text);
    }
}

void TConsoleHost::DrawProgress(std::int64_t position, std::int64_t max)
{
    if (Quiet)
        return;
    const std::int64_t now = GetTickCount();
    if (firstTick_ < 0) {
        firstTick_ = now;
        firstPosition_ = position;
    }
    const int percent = max > 0 ? static_cast<int>(position * 100 / max) : 0;
    if (!Interactive) {
        if (percent / 10 == lastTenth_)
            return;
        lastTenth_ = percent / 10;
    }
    std::ostringstream line;
    const auto amount = [this](std::int64_t n) { return progressInBytes_ ? Bytes(n) : std::to_string(n); };
    line << caption_ << ": " << amount(position) << " / " << amount(max) << " (" << percent << "%)";
    const double seconds = (now - firstTick_) / 1000.0;
    if (seconds > 0 && position > firstPosition_) {
        const double rate = (position - firstPosition_) / seconds;
        line << "  " << amount(static_cast<std::int64_t>(rate)) << "/s  "
             << Duration(static_cast<std::int64_t>(std::ceil((max - position) / rate))) << " left";
    }
    if (Interactive) {
        constexpr int kWidth = 24;
        const int filled =
            max > 0 ? static_cast<int>(std::clamp<std::int64_t>(position * kWidth / max, 0, kWidth)) : 0;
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

void TConsoleHost::Status(const std::string& text)
{
    if (Quiet)
        return;
    EndProgressLine();
    out_ << OneLine(text) << std::endl;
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
