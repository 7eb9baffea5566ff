/*
 * Gathers serial device paths from the kernel's tty class folder and from an environment variable,
 * both read afresh on each call. Folder entries must pass a filter on name prefix and port type,
 * while names from the variable are taken as given, apart from empty and repeated ones. The sorted
 * variant reorders its own copy of that result.
 */
#include "platform/SerialPortList.h"

#include "platform/Utils.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The kernel creates ttyS0..ttyS31 whether or not a UART is behind them;
// those placeholders report port type 0 (unknown) and are left out.
bool IsRealPort(const fs::path& ttyClassEntry)
{
    const std::string name = ttyClassEntry.filename().string();
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0)
        return true;
    if (name.rfind("ttyS", 0) != 0 && name.rfind("ttyAMA", 0) != 0)
        return false;
    std::error_code ec;
    if (!fs::exists(ttyClassEntry / "device", ec))
        return false;
    std::ifstream type(ttyClassEntry / "type");
    int portType = 0;
    // A port is dropped here only when its type reads as exactly 0; a type file that is absent or
    // holds no number leaves the port in the list.
    return !(type >> portType) || portType != 0;
}

} // namespace

std::vector<std::string> SerialPortList()
{
    std::vector<std::string> ports;
    const char* only = std::getenv("LINKBENCH_PORTS_ONLY");
    std::error_code ec;
    if (!only || std::string(only) != "1")
        for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec))
            if (IsRealPort(entry.path()))
                ports.push_back("/dev/" + entry.path().filename().string());

    if (const char* extra = std::getenv("LINKBENCH_PORTS")) {
        std::istringstream names(extra);
        // In "/dev/ttyS0::/dev/pts/3" the empty middle piece is skipped, and /dev/ttyS0 is added
        // only if the scan above did not list it.
        for (std::string name; std::getline(names, name, ':');)
            if (!name.empty() && std::find(ports.begin(), ports.end(), name) == ports.end())
                ports.push_back(name);
    }
    return ports;
}

std::vector<std::string> SerialPortsInProbeOrder()
{
    std::vector<std::string> ports = SerialPortList();
    std::stable_sort(ports.begin(), ports.end(),
                     [](const std::string& a, const std::string& b) { return UpperCase(a) < UpperCase(b); });
    return ports;
}
