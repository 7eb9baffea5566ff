/*
 * Answers two questions about a folder: what is mounted on it, and which processes hold it open.
 * Both start from AbsoluteName, because mount entries and the links in /proc are compared with the
 * folder as plain text. MountStateOf then looks the name up among the mount entries, while
 * HoldersOf walks the numbered folders of /proc.
 */
#include "mount/MountTable.h"

#include "platform/MountInfo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The folder's absolute name, its last part taken as it stands: a mount
// whose program ended cannot be looked into.
std::string AbsoluteName(const std::string& folder)
{
    // A trailing slash leaves an empty last part, so /mnt/dev/ is first cut to /mnt/dev. Only the
    // parent is then resolved through symbolic links.
    fs::path path = fs::absolute(folder).lexically_normal();
    if (path.filename().empty())
        path = path.parent_path();
    std::error_code error;
    fs::path parent = fs::canonical(path.parent_path(), error);
    if (error)
        parent = path.parent_path();
    return (parent / path.filename()).string();
}

// The file-system type mounted on folder last; empty when none is.
std::string TypeMountedOn(const std::string& folder)
{
    std::string type;
    for (const TMountEntry& entry : MountEntries())
        if (entry.Point == folder)
            type = entry.Type;
    return type;
}

bool IsInside(const std::string& path, const std::string& mountPoint)
{
    // The added slash keeps /mnt/dev2 from counting as inside /mnt/dev; the root already ends in
    // one.
    return path == mountPoint || path.starts_with(mountPoint == "/" ? "/" : mountPoint + "/");
}

std::string LinkTarget(const fs::path& link)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.string();
}

} // namespace

TMountState MountStateOf(const std::string& folder)
{
    const std::string type = TypeMountedOn(AbsoluteName(folder));
    if (type.empty())
        return TMountState::None;
    if (type != "fuse.linkbench")
        return TMountState::Other;
    struct stat status { };
    // ENOTCONN is what the kernel answers for a FUSE mount whose serving program is gone; any
    // other failure still counts as running.
    return ::stat(folder.c_str(), &status) != 0 && errno == ENOTCONN ? TMountState::Ended
                                                                     : TMountState::Linkbench;
}

std::vector<TMountHolder> HoldersOf(const std::string& mountPoint)
{
    const std::string inside = AbsoluteName(mountPoint);
    std::vector<TMountHolder> holders;
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(name.c_str()) == ::getpid())
            continue;
        // Reading the links never enters the mount. A link that cannot be read gives an empty
        // text, which is inside nothing.
        bool holds = IsInside(LinkTarget(process.path() / "cwd"), inside);
        std::error_code unreadable;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", unreadable)) {
            if (holds)
                break;
            holds = IsInside(LinkTarget(fd.path()), inside);
        }
        if (!holds)
            continue;
        std::ifstream comm(process.path() / "comm");
        TMountHolder holder;
        holder.Pid = std::atoi(name.c_str());
        std::getline(comm, holder.Program);
        holders.push_back(holder);
    }
    return holders;
}
