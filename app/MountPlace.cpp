/*
 * Names the folder a device is mounted in, builds the arguments that mount it, and finds the
 * linkbench mount a path lies in. IsTcpName decides for both the label and the arguments whether
 * the address or the port name counts.
 */
#include "app/MountPlace.h"

#include "platform/Error.h"
#include "platform/MountInfo.h"

#include <algorithm>
#include <filesystem>

namespace {

bool IsTcpName(const std::string& portName)
{
    return portName == "TCP/IP";
}

std::string Label(const std::string& portName, const std::string& address)
{
    // Without a "/" rfind gives npos, and adding 1 wraps it to 0, so the whole name is kept.
    // "/dev/ttyUSB0" becomes "ttyUSB0", and the address "host:80" ends up as "host_80".
    std::string label = IsTcpName(portName) ? address : portName.substr(portName.rfind('/') + 1);
    for (char& c : label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            c = '_';
    if (label.empty())
        return "device";
    // Keeps a label of ".." from leading out of the linkbench folder; it becomes "_.".
    if (label.front() == '.')
        label.front() = '_';
    return label;
}

} // namespace

std::string MountPointFor(const std::string& runtimeDir, const std::string& portName,
                          const std::string& address)
{
    if (runtimeDir.empty())
        throw TError("No runtime folder of yours (XDG_RUNTIME_DIR) to mount the device in");
    std::string base = runtimeDir;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/linkbench/" + Label(portName, address);
}

std::vector<std::string> MountArguments(const std::string& portName, const std::string& address, bool legacy,
                                        const std::string& mountPoint)
{
    std::vector<std::string> args = {IsTcpName(portName) ? "-H" : "-p",
                                     IsTcpName(portName) ? address : portName};
    if (legacy)
        args.push_back("--legacy");
    // By convention "--" ends the options, so a mount point beginning with "-" is not taken for
    // one.
    args.insert(args.end(), {"mount", "--", mountPoint});
    return args;
}

std::string LinkbenchMountHolding(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    if (error)
        return {};
    std::string holding;
    for (const TMountEntry& entry : MountEntries()) {
        if (entry.Type != "fuse.linkbench")
            continue;
        const std::filesystem::path mounted = entry.Point;
        // Compares whole path parts, so a mount at /mnt/a does not hold /mnt/ab. Of nested mounts
        // the longest match wins.
        const auto end =
            std::mismatch(mounted.begin(), mounted.end(), absolute.begin(), absolute.end()).first;
        if (end == mounted.end() && mounted.string().size() > holding.size())
            holding = mounted.string();
    }
    return holding;
}
