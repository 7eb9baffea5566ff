#include "sim/DeviceFiles.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

[[noreturn]] void Fail(const std::string& what, int error)
{
    throw TError(what + ": " + SystemErrorText(error));
}

std::string UniqueTempName()
{
    // The process id separates simulators sharing a folder; the atomic counter separates files
    // within one process, even when threads create them at the same time.
    static std::atomic<unsigned> counter{0};
    return std::string(TDeviceFiles::kTempPrefix) + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

bool IsTempName(const std::string& name)
{
    return name.compare(0, TDeviceFiles::kTempPrefix.size(), TDeviceFiles::kTempPrefix) == 0;
}

// Status of an entry itself, a symbolic link not followed.
bool StatEntry(int directory, const std::string& name, struct stat& status)
{
    return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> SplitDevicePath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        // At the last component find returns npos, which min turns into the path's length, so from
        // lands one past it and the loop stops. For "\A\\B" the cuts are 0, 2, 3 and 5: the empty
        // stretches are dropped, and A and B remain.
        const std::size_t cut = std::min(path.find('\\', from), path.size());
        if (cut > from)
            parts.push_back(path.substr(from, cut - from));
        from = cut + 1;
    }
    return parts;
}

// The process whose temporary file this is, 0 when the name says none.
pid_t TempFileOwner(const std::string& name)
{
    const std::string rest = name.substr(TDeviceFiles::kTempPrefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash)
        return 0;
    return static_cast<pid_t>(std::stol(rest.substr(0, dash)));
}

// Removes, in directory and every folder below it, the files a simulator
// that no longer runs was writing when it was killed. Links are not followed.
void RemoveLeftTempFiles(int directory)
{
    DIR* listing = ::fdopendir(::dup(directory));
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status { };
        if (!StatEntry(directory, name, status))
            continue;
        if (S_ISDIR(status.st_mode)) {
            const TFd below(
                ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (below.Valid())
                RemoveLeftTempFiles(below.Get());
            continue;
        }
        if (!S_ISREG(status.st_mode) || !IsTempName(name))
            continue;
        const pid_t owner = TempFileOwner(name);
        if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
            ::unlinkat(directory, name.c_str(), 0);
    }
    ::closedir(listing);
}

} // namespace

void CheckEntryName(const std::string& name)
{
    // Temporary names are refused too, so no command can open, delete or overwrite a file that is
    // still being written.
    if (!IsPlainFileName(name) || IsTempName(name))
        throw TError("not a plain name: \"" + name + "\"");
}

TNewFile::TNewFile(TFd directory, std::string name)
    : directory_(std::move(directory)), name_(std::move(name)), tempName_(UniqueTempName())
{
    file_ = TFd(::openat(directory_.Get(), tempName_.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file_.Valid())
        Fail("cannot create " + name_, errno);
}

TNewFile::~TNewFile()
{
    // A move passes directory_ on, and the Valid test then keeps the moved-from object from
    // removing a file that now belongs to another.
    if (!committed_ && directory_.Valid())
        ::unlinkat(directory_.Get(), tempName_.c_str(), 0);
}

void TNewFile::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(file_.Get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("cannot write " + name_, errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TNewFile::Commit()
{
    file_.Reset();
    // The rename replaces an existing target in one step, so the name leads to the old content or
    // the new, never to a mix. If it fails, committed_ stays false and the destructor removes the
    // temporary file.
    if (::renameat(directory_.Get(), tempName_.c_str(), directory_.Get(), name_.c_str()) != 0)
        Fail("cannot store " + name_, errno);
    committed_ = true;
}

TDeviceFiles::TDeviceFiles(const std::string& root)
    : root_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (!root_.Valid())
        Fail("cannot open the device folder " + root, errno);
    RemoveLeftTempFiles(root_.Get());
}

std::string TDeviceFiles::CurrentPath() const
{
    std::string path = "\\";
    for (const std::string& part : current_)
        path += part + "\\";
    return path;
}

void TDeviceFiles::ChangeDir(const std::string& devicePath)
{
    std::vector<std::string> target;
    // An empty path counts as relative and so just checks the current directory again. The new
    // path is built in a copy, because current_ must keep its value if the walk fails.
    if (devicePath.empty() || devicePath[0] != '\\')
        target = current_;
    for (std::string& part : SplitDevicePath(devicePath))
        target.push_back(std::move(part));
    ChangeDir(target);
}

void TDeviceFiles::ChangeDir(const std::vector<std::string>& components)
{
    OpenDirectory(components); // raises unless every step is a real directory
    current_ = components;
}

TFd TDeviceFiles::OpenDirectory(const std::vector<std::string>& components) const
{
    // A fresh descriptor, not a dup: a dup would share the root's read position.
    TFd directory(::openat(root_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.Valid())
        Fail("cannot open the device folder", errno);
    std::string path = "\\";
    for (const std::string& part : components) {
        CheckEntryName(part);
        path += part + "\\";
        // O_NOFOLLOW guards only the last component of a path, which is why each call opens a
        // single name. With A present and B missing, the error for A, B, C names \A\B\.
        TFd next(::openat(directory.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid())
            Fail("no directory " + path, errno);
        directory = std::move(next);
    }
    return directory;
}

std::vector<TDeviceFiles::TEntry> TDeviceFiles::List() const
{
    TFd directory = OpenCurrent();
    // fdopendir takes the descriptor over only on success; until then the TFd still has to close
    // it. After Release the TFd is empty, hence dirfd for the status calls.
    DIR* stream = ::fdopendir(directory.Get());
    if (!stream)
        Fail("cannot list " + CurrentPath(), errno);
    static_cast<void>(directory.Release()); // the stream owns it now
    const int fd = ::dirfd(stream);
    std::vector<TEntry> entries;
    while (const dirent* item = ::readdir(stream)) {
        const std::string name = item->d_name;
        if (name == "." || name == ".." || IsTempName(name))
            continue;
        struct stat status { };
        // An entry removed since readdir returned it is skipped instead of failing the whole
        // listing.
        if (!StatEntry(fd, name, status))
            continue;
        if (S_ISDIR(status.st_mode))
            entries.push_back({name, true, 0});
        else if (S_ISREG(status.st_mode))
            entries.push_back({name, false, static_cast<std::uint64_t>(status.st_size)});
    }
    ::closedir(stream);
    std::sort(entries.begin(), entries.end(),
              [](const TEntry& a, const TEntry& b) { return a.name < b.name; });
    return entries;
}

std::string TDeviceFiles::ReadFile(const std::string& name) const
{
    CheckEntryName(name);
    TFd directory = OpenCurrent();
    // Non-blocking so that a FIFO cannot hold the device up; it is refused below.
    TFd file(::openat(directory.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid())
        Fail("cannot open " + name, errno);
    struct stat status { };
    // Tests the opened descriptor, not the name, so the type is that of the very file read below
    // even if the name is replaced meanwhile.
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw TError(name + " is not a file");
    std::string content;
    // A large file would otherwise be copied again at every doubling.
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("cannot read " + name, errno);
        // The end comes from read, not from st_size, which serves only as a size hint: the file
        // may have changed since fstat.
        if (n == 0)
            return content;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

TNewFile TDeviceFiles::CreateFile(const std::string& name)
{
    CheckEntryName(name);
    TFd directory = OpenCurrent();
    struct stat status { };
    // Refuses early what the rename in Commit could otherwise replace, such as a symbolic link or
    // a socket. A missing name passes, as the file is about to be created.
    if (StatEntry(directory.Get(), name, status) && !S_ISREG(status.st_mode))
        throw TError(name + " exists and is not a file");
    return TNewFile(std::move(directory), name);
}

void TDeviceFiles::DeleteFile(const std::string& name)
{
    CheckEntryName(name);
    TFd directory = OpenCurrent();
    struct stat status { };
    if (!StatEntry(directory.Get(), name, status))
        Fail("cannot delete " + name, errno);
    if (!S_ISREG(status.st_mode))
        throw TError(name + " is not a file");
    if (::unlinkat(directory.Get(), name.c_str(), 0) != 0)
        Fail("cannot delete " + name, errno);
}

void TDeviceFiles::CheckEntry(const std::string& name) const
{
    CheckEntryName(name);
    TFd directory = OpenCurrent();
    struct stat status { };
    if (!StatEntry(directory.Get(), name, status))
        Fail("no entry " + name, errno);
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        throw TError(name + " is neither a file nor a directory");
}

void TDeviceFiles::Rename(const std::string& oldName, const std::string& newName)
{
    CheckEntry(oldName);
    CheckEntryName(newName);
    TFd directory = OpenCurrent();
    // RENAME_NOREPLACE has the kernel test for newName and rename in one step; a separate test
    // beforehand would leave a gap in which the name could appear.
    if (::renameat2(directory.Get(), oldName.c_str(), directory.Get(), newName.c_str(), RENAME_NOREPLACE) !=
        0)
        Fail("cannot rename " + oldName + " to " + newName, errno);
}

} // namespace sim
