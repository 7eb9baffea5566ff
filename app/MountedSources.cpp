#include "app/MountedSources.h"

#include "app/DeviceError.h"
#include "app/PrivateFolder.h"
#include "platform/Error.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr long kFuseMagic = 0x65735546;

// The file system type of the mount that holds path, from the kernel's table
// (the last mount point that is path itself or one of its parents).
std::string MountTypeOf(const fs::path& path)
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::string type;
    std::size_t longest = 0;
    const std::string text = path.string();
    while (std::getline(table, line)) {
        // id parent major:minor root mount-point options ... - type source ...
        std::size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field)
            at = line.find(' ', at + 1);
        if (at == std::string::npos)
            continue;
        const std::size_t end = line.find(' ', at + 1);
        const std::string point = line.substr(at + 1, end - at - 1); // octal escapes kept: compared as such
        const std::size_t dash = line.find(" - ");
        if (end == std::string::npos || dash == std::string::npos)
            continue;
        const bool inside =
            text == point || (text.starts_with(point) && (point == "/" || text[point.size()] == '/'));
        if (inside && point.size() >= longest) {
            longest = point.size();
            const std::size_t typeEnd = line.find(' ', dash + 3);
            type = line.substr(dash + 3, typeEnd - dash - 3);
        }
    }
    return type;
}

} // namespace

bool InLinkbenchMount(const std::string& path)
{
    struct statfs info { };
    if (::statfs(path.c_str(), &info) != 0 || info.f_type != kFuseMagic)
        return false;
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    return !error && MountTypeOf(real) == "fuse.linkbench";
}

void CheckNotIntoMount(const std::string& target)
{
    const fs::path folder = fs::path(target).parent_path();
    if (InLinkbenchMount(folder.empty() ? "." : folder.string()))
        throw TDeviceError(TDeviceErrorKind::Other,
                           "Cannot copy from the device into a linkbench mount: " + target,
                           "copy into a folder outside the mount, or within the mount with cp");
}

TMountedSources::TMountedSources(std::vector<TLocalFile>& files)
{
    try {
        for (TLocalFile& file : files) {
            if (!InLinkbenchMount(file.Path))
                continue;
            if (folder_.empty()) {
                const std::string parent = MakePrivateFolder(fs::temp_directory_path().string(),
                                                             "linkbench-" + std::to_string(::getuid()));
                std::string pattern = parent + "/from-mount-XXXXXX";
                if (!::mkdtemp(pattern.data()))
                    throw TError("Cannot make a folder for the files read from the mount: " + parent);
                folder_ = pattern;
            }
            // Under its own name, which may decide the name the device stores it by.
            const fs::path copy = fs::path(folder_) / std::to_string(&file - files.data()) / file.Name;
            std::error_code error;
            fs::create_directory(copy.parent_path(), error);
            if (!error)
                fs::copy_file(file.Path, copy, error);
            if (error)
                throw TError("Cannot read " + file.Path + ": " + error.message());
            if (static_cast<std::int64_t>(fs::file_size(copy, error)) != file.Size || error)
                throw TError(file.Path + " changed while it was read");
            file.Path = copy.string();
        }
    } catch (...) {
        RemoveCopies();
        throw;
    }
}

TMountedSources::~TMountedSources()
{
    RemoveCopies();
}

void TMountedSources::RemoveCopies() noexcept
{
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        folder_.clear();
    }
}
