#include "app/LocalTargetKind.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Links followed at most, as the system itself allows.
constexpr int kMostLinks = 40;

std::string FolderOf(const std::string& path)
{
    const auto cut = path.rfind('/');
    if (cut == std::string::npos)
        return "";
    return path.substr(0, cut + 1);
}

std::string ReadLink(const std::string& path)
{
    std::vector<char> target(4096);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            throw TError("Cannot read the link " + path + ": " + SystemErrorText(errno));
        if (static_cast<std::size_t>(n) < target.size())
            return std::string(target.data(), static_cast<std::size_t>(n));
        target.resize(target.size() * 2);
    }
}

void WriteAll(int fd, const char* data, std::size_t count, const std::string& target)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TError("Cannot write to " + target + ": " + SystemErrorText(n < 0 ? errno : EIO));
        data += n;
        count -= static_cast<std::size_t>(n);
    }
}

} // namespace

TLocalTargetPlace LocalTargetPlace(const std::string& path)
{
    if (IsStandardStream(path))
        return {TLocalTargetKind::StandardOutput, ""};
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(at.c_str(), &status) != 0) {
            if (errno != ENOENT)
                throw TError("Cannot write to " + path + ": " + SystemErrorText(errno));
            if (at != path)
                throw TError("Not writing through the link " + path + ": it leads to " + at +
                             ", which does not exist");
            return {TLocalTargetKind::Missing, at};
        }
        if (S_ISLNK(status.st_mode)) {
            if (links == kMostLinks)
                throw TError("Cannot write to " + path + ": " + SystemErrorText(ELOOP));
            const std::string target = ReadLink(at);
            at = !target.empty() && target.front() == '/' ? target : FolderOf(at) + target;
            continue;
        }
        if (S_ISREG(status.st_mode))
            return {TLocalTargetKind::RegularFile, at};
        if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))
            return {TLocalTargetKind::Stream, at};
        if (S_ISDIR(status.st_mode))
            throw TError("Is a directory: " + path);
        throw TError("Not a file, terminal or pipe: " + path);
    }
}

int OpenStreamTarget(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw TError("Cannot write to " + path + ": " + SystemErrorText(errno));
    return fd;
}

void CopyFileToDescriptor(const std::string& file, int fd, const std::string& target)
{
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw TError("Cannot read " + file + ": " + SystemErrorText(errno));
    std::vector<char> buffer(64 * 1024);
    try {
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw TError("Cannot read " + file + ": " + SystemErrorText(errno));
            if (n == 0)
                break;
            WriteAll(fd, buffer.data(), static_cast<std::size_t>(n), target);
        }
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

long long SaveDescriptorToFile(int fd, const std::string& path, const std::string& source)
{
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        throw TError("Cannot write file " + path + ": " + SystemErrorText(errno));
    std::vector<char> buffer(64 * 1024);
    long long total = 0;
    try {
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw TError("Cannot read " + source + ": " + SystemErrorText(errno));
            if (n == 0)
                break;
            WriteAll(out, buffer.data(), static_cast<std::size_t>(n), path);
            total += n;
        }
    } catch (...) {
        ::close(out);
        throw;
    }
    if (::close(out) != 0)
        throw TError("Cannot write file " + path + ": " + SystemErrorText(errno));
    return total;
}
