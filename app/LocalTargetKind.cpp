/*
 * Sorts a local path by what writing to it would reach, and copies bytes between descriptors.
 * LocalTargetPlace looks first at the path itself and then at what it leads to, and returns the
 * kind with the path to write. The copying functions all go through CopyAll, which reads a piece
 * and hands it to WriteAll; SaveDescriptorToFile adds a limit and takes its file away again when
 * it raises TError.
 */
#include "app/LocalTargetKind.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadLink(const std::string& path)
{
    std::vector<char> target(4096);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            throw TError("Cannot read the link " + path + ": " + SystemErrorText(errno));
        // readlink does not say when it has cut the target short. A count that fills the buffer
        // may be a cut one, so the buffer doubles, 4096 to 8192, and the link is read again.
        if (static_cast<std::size_t>(n) < target.size())
            return std::string(target.data(), static_cast<std::size_t>(n));
        target.resize(target.size() * 2);
    }
}

void WriteAll(int fd, const char* data, std::size_t count, const std::string& target)
{
    while (count > 0) {
        // A pipe or terminal may take only part of the data: if 4096 of 65536 bytes go, the loop
        // carries on with the other 61440.
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so EIO is told instead of a stale reason.
        if (n <= 0)
            throw TError("Cannot write to " + target + ": " + SystemErrorText(n < 0 ? errno : EIO));
        data += n;
        count -= static_cast<std::size_t>(n);
    }
}

// Copies everything that in gives to out; the count of bytes copied.
// Copies in to out to its end, or until more than limit bytes came (limit
// below 0: no limit); the count copied, or -1 when the limit was passed.
long long CopyAll(int in, const std::string& source, int out, const std::string& target, long long limit = -1)
{
    std::vector<char> buffer(64 * 1024);
    long long total = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw TError("Cannot read " + source + ": " + SystemErrorText(errno));
        if (n == 0)
            return total;
        // Tested before the piece is written, so out never holds more than limit bytes. Exactly
        // limit bytes still pass; one more returns -1, which SaveDescriptorToFile turns into an
        // error.
        if (limit >= 0 && total + n > limit)
            return -1;
        WriteAll(out, buffer.data(), static_cast<std::size_t>(n), target);
        total += n;
    }
}

} // namespace

TLocalTargetPlace LocalTargetPlace(const std::string& path)
{
    if (IsStandardStream(path))
        return {TLocalTargetKind::StandardOutput, ""};
    struct stat link { };
    if (::lstat(path.c_str(), &link) != 0) {
        // Only a path that does not exist is free to be created; a folder on the way that may not
        // be searched is an error.
        if (errno != ENOENT)
            throw TError("Cannot write to " + path + ": " + SystemErrorText(errno));
        return {TLocalTargetKind::Missing, path};
    }
    // What the path leads to, through any links (the system's own, such as
    // /dev/stdout, included).
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        // lstat found the link but stat found nothing behind it, so the link dangles. A loop of
        // links gives another errno and gets the general message below.
        if (errno == ENOENT && S_ISLNK(link.st_mode))
            throw TError("Not writing through the link " + path + ": it leads to " + ReadLink(path) +
                         ", which does not exist");
        throw TError("Cannot write to " + path + ": " + SystemErrorText(errno));
    }
    if (S_ISREG(status.st_mode)) {
        if (!S_ISLNK(link.st_mode))
            return {TLocalTargetKind::RegularFile, path};
        // Replaced where it is, so the links keep pointing at it.
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real)
            throw TError("Cannot write to " + path + ": " + SystemErrorText(errno));
        const std::string resolved = real;
        // realpath allocated this buffer, so it is freed once the string holds a copy.
        std::free(real);
        return {TLocalTargetKind::RegularFile, resolved};
    }
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))
        return {TLocalTargetKind::Stream, path};
    if (S_ISDIR(status.st_mode))
        throw TError("Is a directory: " + path);
    throw TError("Not a file, terminal or pipe: " + path);
}

TFd OpenStreamTarget(const std::string& path)
{
    // O_NOCTTY keeps a terminal opened here from becoming the program's controlling terminal.
    // Opening a FIFO waits until something has it open for reading.
    TFd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid())
        throw TError("Cannot write to " + path + ": " + SystemErrorText(errno));
    return fd;
}

long long CopyToEnd(int in, const std::string& source, int out, const std::string& target)
{
    return CopyAll(in, source, out, target);
}

void CopyFileToDescriptor(const std::string& file, int fd, const std::string& target)
{
    const TFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid())
        throw TError("Cannot read " + file + ": " + SystemErrorText(errno));
    CopyAll(in.Get(), file, fd, target);
}

long long SaveDescriptorToFile(int fd, const std::string& path, const std::string& source, long long limit)
{
    // O_EXCL fails when anything, even a link, is already at path, so the unlink below can only
    // hit the file created here.
    TFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.Valid())
        throw TError("Cannot write file " + path + ": " + SystemErrorText(errno));
    long long total = 0;
    try {
        total = CopyAll(fd, source, out.Get(), path, limit);
        // The shift turns bytes into MiB: 67108864 becomes 64.
        if (total < 0)
            throw TError("More than " + std::to_string(limit >> 20) + " MiB on " + source +
                         ", the most that is kept to be sent: save it to a file and send that");
        // Some file systems report a failed write only on closing, so the file counts as saved
        // only after this.
        if (!out.Close())
            throw TError("Cannot write file " + path + ": " + SystemErrorText(errno));
    } catch (const TError&) {
        out.Reset();
        ::unlink(path.c_str());
        throw;
    }
    return total;
}
