#pragma once
// How close a serial line comes to its limit, for linkbench doctor. A copy
// on the line is stop-and-wait: each block waits for its acknowledgement
// before the next goes out, so whatever the device or the adapter adds to
// that wait (a USB adapter's latency timer above all) is lost from every
// block.

#include <optional>
#include <string>
#include <vector>

class TDeviceSession;

// Below this share of the stop-and-wait bound the diagnosis names a cause.
inline constexpr double kLineAtItsLimit = 0.95;

// A USB adapter's latency timer as sysfs shows it.
struct TLatencyTimer {
    int Ms = 0;
    std::string Path;   // the sysfs file it was read from
    std::string Driver; // the adapter's driver (ftdi_sio, ...), for the udev rule
};

struct TLinkDiagnosis {
    std::string Port;
    bool LowLatency = false; // the kernel's low-latency flag is on for the port
    std::optional<TLatencyTimer> LatencyTimer;
    double CommandMs = 0;        // the version command, from its byte sent to its answer
    std::vector<double> BlockMs; // the round trips of the copy's first blocks
    double TurnaroundMs = 0;     // the median round trip beyond the line's own time
    double Efficiency = 0;       // predicted for a copy, of the stop-and-wait bound
};

enum class TLinkCause {
    None,         // the line runs at its limit
    LatencyTimer, // an adapter's latency timer that could not be lowered
    Turnaround,   // the device (or an adapter without a timer to lower) answers late
};

// The line's own time for a block of 1024 data bytes with its framing and
// check (1029 bytes) and the acknowledgement's byte, at 115200 baud.
double BlockLineMs();
// The share of the stop-and-wait bound a copy reaches when each block's
// acknowledgement comes turnaroundMs after the line could carry it.
double PredictedEfficiency(double turnaroundMs);
// The turnaround of a line from its blocks' round trips: the median beyond
// the line's own time, never below 0 (a pseudo-terminal is faster than the
// cable).
double TurnaroundMs(std::vector<double> blockMs);

// The latency timer of the USB serial adapter behind port, under sysfsRoot
// (/sys in use); none for a port that is no USB serial adapter.
std::optional<TLatencyTimer> ReadLatencyTimer(const std::string& port, const std::string& sysfsRoot = "/sys");

TLinkCause CauseOf(const TLinkDiagnosis& diagnosis);
// The cause in a sentence; empty for None.
std::string CauseText(const TLinkDiagnosis& diagnosis);
// What fixes it (the udev rule for a latency timer); empty when nothing can.
std::string FixText(const TLinkDiagnosis& diagnosis);

// Times the device's cheapest answered command and the first blocks of a
// small copy (a scratch file put into the device's root under a name the
// root does not have, then deleted). Serial lines only: raises TError for
// TCP/IP, where no blocks are acknowledged.
TLinkDiagnosis DiagnoseLink(TDeviceSession& session);
