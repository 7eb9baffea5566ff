// ports, version, screenshot, key, kill and doctor: the device as a whole.

#include "cli/Commands.h"

#include "app/DeviceSession.h"
#include "app/FileService.h"
#include "app/LocalTarget.h"
#include "cli/Interrupt.h"
#include "cli/Session.h"
#include "cli/Utf8.h"
#include "platform/Error.h"
#include "platform/SerialPortList.h"
#include "platform/Utils.h"

#include "app/KeyCode.h"
#include "app/KeyEscapes.h"
#include "app/LinkDoctor.h"
#include "cli/Delivery.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <iostream>

namespace {

// What answers on a serial port: "device" and its version text, "upgrade"
// (its boot loader), or "none" and why. Nothing is shown while it asks.
std::string ProbePort(const std::string& port)
{
    // The host needs a stream to write to; this one is dropped, so a probe leaves only its
    // returned text, a kind and a detail separated by a tab.
    std::ostringstream ignored;
    TConsoleOptions options;
    options.Quiet = true;
    TConsoleHost host(ignored, options);
    TDeviceSession device(host);
    try {
        device.Open(TConnectRequest::Serial(port));
    } catch (const TDeviceError& e) {
        return "none\t" + std::string(e.what());
    }
    const TSessionStatus status = device.Status();
    if (status.State == TSessionState::UpgradeMode)
        return "upgrade\tboot loader (upgrade mode)";
    return "device\t" + SafeLine(status.Version);
}

} // namespace

void RunPorts(const TRequest& request, TSession&)
{
    // In the order in which "AUTO" probes them.
    for (const std::string& port : SerialPortsInProbeOrder()) {
        std::cout << port;
        if (request.Probe)
            std::cout << '\t' << ProbePort(port);
        // The line is port alone, or port, kind and detail with tabs between when probing.
        std::cout << std::endl; // each as soon as it is known: a probe takes a while
    }
}

void RunVersion(const TRequest& request, TSession& session)
{
    // Only a serial connection asks the device for its version.
    if (!request.Host.empty())
        throw TUsageError("The version is asked for on a serial line only; use -p instead of -H",
                          request.Usage);
    TDeviceSession& device = session.Device();
    device.CheckUsable(); // a device in upgrade mode gave no version
    std::cout << device.Status().Version << '\n';
}

void RunScreenshot(const TRequest& request, TSession& session)
{
    // The name is used twice: here together with the user's LOCAL to settle the target, and below
    // to name the scratch file when that target is a stream.
    const std::string target = LocalTarget(request.LocalPath, "Bitmap.bmp");
    TFileService& files = session.Files();
    Deliver(target, "Bitmap.bmp",
            [&](const std::string& path) { files.CaptureScreen(path, RemoveTempOnInterrupt()); });
}

void RunKey(const TRequest& request, TSession& session)
{
    // Every character is checked before the first key goes out.
    std::vector<std::uint32_t> codes;
    // Escapes are expanded before decoding, so the codes checked are exactly those sent. A failure
    // in any of the three steps becomes a usage error before session.Files() is called, and no
    // part of the text is typed.
    try {
        codes = DecodeUtf8(ExpandKeyEscapes(request.Text));
        for (const std::uint32_t code : codes)
            CheckKeyCode(code);
    } catch (const TError& e) {
        throw TUsageError(std::string("TEXT: ") + e.what(), request.Usage);
    }
    TFileService& files = session.Files();
    for (const std::uint32_t code : codes)
        files.SendKey(code);
}

void RunKill(const TRequest&, TSession& session)
{
    session.Files().Kill();
}

namespace {

std::string Milliseconds(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

} // namespace

void RunDoctor(const TRequest& request, TSession& session)
{
    if (!request.Host.empty())
        throw TUsageError("The line is checked on a serial port only; use -p or PORT instead of -H",
                          request.Usage);
    const TLinkDiagnosis d = DiagnoseLink(session.Device());
    // Pads the label to a column of 16, so "port" gets 12 spaces. A label must not be longer than
    // 16 characters, because the subtraction is unsigned and would wrap round to a huge count.
    const auto row = [](const char* what, const std::string& value) {
        std::cout << what << std::string(16 - std::string_view(what).size(), ' ') << value << '\n';
    };
    row("port", SafeLine(d.Port));
    row("low latency", d.LowLatency ? "on" : "not available on this port");
    if (d.LatencyTimer)
        row("latency timer", std::to_string(d.LatencyTimer->Ms) + " ms (" + d.LatencyTimer->Path + ")");
    row("command", Milliseconds(d.CommandMs) + " (version, with the program's drain and pause before it)");
    // Sorted as a copy, which leaves the diagnosis in the order it was measured.
    std::vector<double> sorted = d.BlockMs;
    std::sort(sorted.begin(), sorted.end());
    // With an even count this is the upper of the two middle values, not their mean: 4 samples
    // give index 2, the third smallest. No samples give 0, and the row then says median of 0.
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    row("block", Milliseconds(median) + " to its acknowledgement, median of " +
                     std::to_string(sorted.size()) + " (the line's own time: " + Milliseconds(BlockLineMs()) +
                     ")");
    row("turnaround", Milliseconds(d.TurnaroundMs) + " a block");
    char efficiency[96];
    // Efficiency is a fraction of the bound: 0.873 is shown as 87.3 %.
    std::snprintf(efficiency, sizeof efficiency, "%.1f %% of the stop-and-wait bound at 115200 baud",
                  d.Efficiency * 100);
    row("copy", efficiency);
    const std::string cause = CauseText(d);
    // An empty cause is the good result; the row is printed either way, while the fix row below
    // appears only when there is text for it.
    row("cause", cause.empty() ? "none: the line runs at its limit" : cause);
    if (std::string fix = FixText(d); !fix.empty()) {
        // Indents the further lines of the fix by the 16 columns of the label, so they line up
        // under the first. The search resumes just after the newline found, so each newline is
        // handled once although the text grows: in "a\nb" the spaces go in at index 2, before the
        // b.
        for (std::size_t at = fix.find('\n'); at != std::string::npos; at = fix.find('\n', at + 1))
            fix.insert(at + 1, 16, ' ');
        row("fix", fix);
    }
}
