#pragma once
// What this process has open on a file, for tests that check a descriptor
// would not be inherited by a program started meanwhile.

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

// The close-on-exec flag of each descriptor of this process open on path.
inline std::vector<bool> CloseOnExecFlags(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path wanted = fs::weakly_canonical(path);
    std::vector<bool> flags;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) != wanted || error)
            continue;
        const int fd = std::stoi(entry.path().filename().string());
        if (const int got = ::fcntl(fd, F_GETFD); got >= 0)
            flags.push_back((got & FD_CLOEXEC) != 0);
    }
    return flags;
}
