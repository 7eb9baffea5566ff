#include "mount/ContentProbers.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace {

std::string FirstLine(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string ProgramName(const std::string& proc)
{
    std::error_code error;
    return std::filesystem::read_symlink(proc + "/exe", error).filename().string();
}

// The process a thread belongs to.
std::string ThreadGroup(pid_t tid)
{
    std::ifstream status("/proc/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Tgid:"))
            return line.substr(line.find_first_not_of(" \t", 5));
    return std::to_string(tid);
}

// KDE's thumbnail worker is a kioworker (kioslave5 before) whose argument
// names the thumbnail plugin.
bool IsThumbnailWorker(const std::string& proc)
{
    std::ifstream in(proc + "/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string program = std::filesystem::path(line.substr(0, line.find('\0'))).filename().string();
    return (program.starts_with("kioworker") || program.starts_with("kioslave")) &&
           line.find("thumbnail") != std::string::npos;
}

} // namespace

bool IsContentProberName(const std::string& name)
{
    static constexpr std::array<std::string_view, 4> kPrefixes = {
        "tumbler",     // Xfce's thumbnail service and its plugins
        "tracker-",    // GNOME's indexer: tracker-miner-fs, tracker-extract
        "localsearch", // the same, renamed
        "baloo",       // KDE's indexer: baloo_file, baloo_file_extractor
    };
    for (const std::string_view prefix : kPrefixes)
        if (name.starts_with(prefix))
            return true;
    // gdk-pixbuf-thumbnailer, gnome-desktop-thumbnailer, ffmpegthumbnailer,
    // totem-video-thumbnailer and the like, also as a command name cut to
    // 15 characters ("totem-video-thu").
    if (name.find("thumbnail") != std::string::npos)
        return true;
    constexpr std::string_view kSuffix = "-thumbnailer";
    for (std::size_t length = 4; name.size() == 15 && length < kSuffix.size(); ++length)
        if (name.ends_with(kSuffix.substr(0, length)))
            return true;
    return false;
}

bool IsContentProber(pid_t tid)
{
    const std::string thread = "/proc/" + std::to_string(tid);
    const std::string process = "/proc/" + ThreadGroup(tid);
    return IsContentProberName(FirstLine(thread + "/comm")) ||
           IsContentProberName(FirstLine(process + "/comm")) || IsContentProberName(ProgramName(process)) ||
           IsThumbnailWorker(process);
}
