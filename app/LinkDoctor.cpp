/*
 * Measures how much of each block's round trip a serial line loses to waiting, and puts the result
 * into words. DiagnoseLink takes one turn and runs DiagnoseInTurn inside it, which times a
 * command, puts a scratch file on the device and collects the server's block times. TurnaroundMs
 * and PredictedEfficiency reduce those times to the two figures that CauseOf judges, together with
 * the latency timer read from sysfs. CauseText and FixText both go by CauseOf, so the remedy fits
 * the cause that is told.
 */
#include "app/LinkDoctor.h"

#include "app/DeviceSession.h"
#include "app/FileService.h"
#include "link/SerialChannel.h"
#include "link/XModemServer.h"
#include "platform/Error.h"
#include "platform/SerialPort.h"
#include "platform/Utils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Enough blocks for a steady median, few enough to be done in two seconds.
constexpr int kCopyBlocks = 16;
constexpr std::size_t kBlockBytes = 1024;
// A block as it goes on the line (STX, number, complement, data, CRC) and
// its acknowledgement.
constexpr std::size_t kBlockOnLine = 1029;
constexpr std::size_t kAckOnLine = 1;

std::string Figure(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A name the device's root does not have yet.
std::string ScratchName(TFileService& files)
{
    // Upper case on both sides of the comparison: an entry the device lists as "lbdoctor.tmp" also
    // rules out LBDOCTOR.TMP, and the next name tried is LBDOCTOR1.TMP.
    std::set<std::string> taken;
    for (const TDeviceEntry& entry : *files.List("\\"))
        taken.insert(UpperCase(entry.Name));
    for (int n = 0;; ++n) {
        const std::string name = "LBDOCTOR" + (n == 0 ? std::string() : std::to_string(n)) + ".TMP";
        if (!taken.contains(name))
            return name;
    }
}

// A local file of the copy's blocks, removed when this goes.
class TScratchFile {
public:
    TScratchFile()
    {
        path_ = TempPath() + "linkbench-doctor-XXXXXX";
        // mkstemp creates the file and writes its real name over the six X in path_, so path_ must
        // be a writable member and is what the destructor removes.
        const int fd = ::mkstemp(path_.data());
        if (fd < 0)
            throw TError("Cannot make a scratch file in " + TempPath() + ": " + SystemErrorText(errno));
        ::close(fd);
        // 16 blocks of 1024 bytes, 16384 in all. The values go 1, 8, 15 and so on, and since 7 is
        // odd all 256 byte values come up before the pattern repeats.
        std::string data(kCopyBlocks * kBlockBytes, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7 + 1);
        SaveStringToFile(data, path_);
    }
    ~TScratchFile()
    {
        // With an error code remove does not throw for a file that is already gone or cannot be
        // removed, which a destructor must not do.
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The first line of path without its line end. A file that cannot be opened gives an empty string,
// which ReadLatencyTimer takes as no timer.
std::string ReadLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

double BlockLineMs()
{
    // 1030 bytes for each block, the acknowledgement included; the factor 1000 turns seconds into
    // milliseconds.
    return static_cast<double>(kBlockOnLine + kAckOnLine) * 1000.0 / kLineBytesPerSecond;
}

double PredictedEfficiency(double turnaroundMs)
{
    // A turnaround as long as the line's own time gives 0.5, and one of a nineteenth of it gives
    // 0.95, the limit CauseOf tests. A negative turnaround counts as 0, so the result never
    // exceeds 1.
    return BlockLineMs() / (BlockLineMs() + std::max(0.0, turnaroundMs));
}

double TurnaroundMs(std::vector<double> blockMs)
{
    // Without blocks there is no middle element to dereference below.
    if (blockMs.empty())
        return 0;
    // With 16 blocks this is index 8, the ninth shortest time, so a single block held up for long
    // does not move the result. nth_element reorders the vector, which is why it is taken by
    // value.
    const auto middle = blockMs.begin() + static_cast<std::ptrdiff_t>(blockMs.size() / 2);
    std::nth_element(blockMs.begin(), middle, blockMs.end());
    return std::max(0.0, *middle - BlockLineMs());
}

std::optional<TLatencyTimer> ReadLatencyTimer(const std::string& port, const std::string& sysfsRoot)
{
    std::error_code error;
    // Follows symbolic links to the real device node, since sysfs lists the adapter under that
    // node's name, such as ttyUSB0.
    const fs::path real = fs::canonical(port, error);
    if (error)
        return std::nullopt;
    const fs::path device = fs::path(sysfsRoot) / "bus/usb-serial/devices" / real.filename();
    const fs::path file = device / "latency_timer";
    const std::string text = ReadLine(file);
    // Digits only and at most six of them, so stoi below can neither fail nor overflow.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
        return std::nullopt;
    // ftdi_sio stands as the driver unless the link in sysfs names another.
    TLatencyTimer timer{std::stoi(text), file.string(), "ftdi_sio"};
    const fs::path driver = fs::read_symlink(device / "driver", error);
    if (!error && !driver.filename().empty())
        timer.Driver = driver.filename().string();
    return timer;
}

// The order of the tests matters. With a 16 ms timer and an efficiency of 0.96 the cause is None,
// since the line loses too little to matter; at 0.85 it is the timer. A timer already at 1 ms
// leaves nothing to lower, so the cause is then the turnaround.
TLinkCause CauseOf(const TLinkDiagnosis& diagnosis)
{
    if (diagnosis.Efficiency >= kLineAtItsLimit)
        return TLinkCause::None;
    if (diagnosis.LatencyTimer && diagnosis.LatencyTimer->Ms > 1)
        return TLinkCause::LatencyTimer;
    return TLinkCause::Turnaround;
}

std::string CauseText(const TLinkDiagnosis& diagnosis)
{
    const std::string late = Figure(diagnosis.TurnaroundMs) + " ms";
    switch (CauseOf(diagnosis)) {
    case TLinkCause::None:
        return {};
    case TLinkCause::LatencyTimer:
        // CauseOf returns LatencyTimer only when the optional holds a value, so it can be
        // dereferenced here and in FixText.
        return "the adapter's latency timer: it holds what it receives for " +
               std::to_string(diagnosis.LatencyTimer->Ms) + " ms (" + diagnosis.LatencyTimer->Path +
               ") and could not be lowered, so each block's acknowledgement comes " + late + " late";
    case TLinkCause::Turnaround:
        return "the turnaround: each block's acknowledgement comes " + late +
               " after the line has carried the block" +
               (diagnosis.LowLatency ? std::string(" (the port's low-latency flag is on)")
                                     : std::string(" (the port has no low-latency flag to set)"));
    }
    return {};
}

std::string FixText(const TLinkDiagnosis& diagnosis)
{
    if (CauseOf(diagnosis) != TLinkCause::LatencyTimer)
        return {};
    const TLatencyTimer& timer = *diagnosis.LatencyTimer;
    return "echo 1 | sudo tee " + timer.Path +
           " (until the adapter is plugged in again); for good, this line in "
           "/etc/udev/rules.d/99-linkbench-latency.rules:\n"
           "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"" +
           timer.Driver + "\", ATTR{latency_timer}=\"1\"";
}

namespace {

// Must run within a turn, as DiagnoseLink sees to. The steps share the session's one connection,
// so the command is timed before the copy starts.
TLinkDiagnosis DiagnoseInTurn(TDeviceSession& session)
{
    session.CheckUsable();
    TXModemServer& server = session.Connection();
    if (server.IsTcp())
        throw TError("The line is checked on a serial port only: over TCP/IP no block is acknowledged");
    TLinkDiagnosis diagnosis;
    // Without a port handle the three port fields keep their defaults, and the line is still
    // timed.
    if (const TComHandle port = server.Port()) {
        diagnosis.Port = port->Path();
        diagnosis.LowLatency = port->LowLatency();
        diagnosis.LatencyTimer = ReadLatencyTimer(port->Path());
    }

    // The clock starts before the byte is sent, so CommandMs covers the way out as well as the
    // answer.
    const auto asked = std::chrono::steady_clock::now();
    server.SendCommand('V');
    server.ReceivePacket(2000);
    diagnosis.CommandMs = MillisecondsSince(asked);

    TFileService& files = session.Files();
    const std::string name = ScratchName(files);
    const TScratchFile local;
    TPutOptions options;
    options.Names = {name};
    try {
        files.Put({local.Path()}, "\\", options);
    } catch (...) {
        // A put that broke off may have left a file under this name, so its removal is tried
        // before the copy's own error goes on to the caller.
        try {
            files.Remove({"\\" + name}, true);
        } catch (const TError&) {
            // the failure of the copy is the one to tell
        }
        throw;
    }
    // Microseconds to milliseconds: 95000 becomes 95.0.
    for (const std::int64_t us : server.BlockRoundTripsUs())
        diagnosis.BlockMs.push_back(static_cast<double>(us) / 1000.0);
    files.Remove({"\\" + name});

    diagnosis.TurnaroundMs = TurnaroundMs(diagnosis.BlockMs);
    diagnosis.Efficiency = PredictedEfficiency(diagnosis.TurnaroundMs);
    return diagnosis;
}

} // namespace

TLinkDiagnosis DiagnoseLink(TDeviceSession& session)
{
    // One turn for it all: the blocks timed are this program's alone.
    TLinkDiagnosis diagnosis;
    session.Files().InTurn(TDeviceActivity::Checking, [&] { diagnosis = DiagnoseInTurn(session); });
    return diagnosis;
}
