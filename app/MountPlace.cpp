#include "app/MountPlace.h"

#include "platform/Error.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

bool IsTcpName(const std::string& portName)
{
    return portName == "TCP/IP";
}

std::string Label(const std::string& portName, const std::string& address)
{
    std::string label = IsTcpName(portName) ? address : portName.substr(portName.rfind('/') + 1);
    for (char& c : label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            c = '_';
    if (label.empty())
        return "device";
    if (label.front() == '.')
        label.front() = '_';
    return label;
}

// mountinfo writes a space, tab, newline and backslash in octal.
std::string Unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            text += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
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
    args.insert(args.end(), {"mount", "--", mountPoint});
    return args;
}

std::string LinkbenchMountHolding(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    if (error)
        return {};
    std::ifstream table("/proc/self/mountinfo");
    std::string line, holding;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field, type;
        fields >> id >> parent >> device >> root >> point;
        while (fields >> field && field != "-") {
        }
        fields >> type;
        if (type != "fuse.linkbench")
            continue;
        const std::filesystem::path mounted = Unescaped(point);
        const auto end =
            std::mismatch(mounted.begin(), mounted.end(), absolute.begin(), absolute.end()).first;
        if (end == mounted.end() && mounted.string().size() > holding.size())
            holding = mounted.string();
    }
    return holding;
}
