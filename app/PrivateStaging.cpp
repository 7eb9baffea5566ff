#include "app/PrivateStaging.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor on every path.
class TDirectory {
public:
    explicit TDirectory(int fd) : fd_(fd) {}
    ~TDirectory()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TDirectory(const TDirectory&) = delete;
    TDirectory& operator=(const TDirectory&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

TPrivateStaging::TPrivateStaging(const std::string& tempDir)
{
    folder_ = tempDir + (tempDir.empty() || tempDir.back() != '/' ? "/" : "") + "linkbench-" +
              std::to_string(::geteuid());
    const std::string refused = "Cannot use the folder for copies " + folder_ + ": ";
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
        throw TError(refused + SystemErrorText(errno));
    // Opened without following a link, then checked through the descriptor,
    // so what is checked is what is used.
    const TDirectory directory(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.Fd() < 0)
        throw TError(refused + (errno == ELOOP || errno == ENOTDIR ? "not a folder of its own"
                                                                   : SystemErrorText(errno)));
    struct stat status {};
    if (::fstat(directory.Fd(), &status) != 0)
        throw TError(refused + SystemErrorText(errno));
    if (status.st_uid != ::geteuid())
        throw TError(refused + "it belongs to another user");
    if ((status.st_mode & 077) != 0 && ::fchmod(directory.Fd(), 0700) != 0)
        throw TError(refused + SystemErrorText(errno));
}

std::string TPrivateStaging::PathFor(const std::string& deviceName) const
{
    if (!IsPlainFileName(deviceName))
        throw TError("The name \"" + deviceName +
                     "\" is not a plain file name and cannot be copied from the device");
    return folder_ + "/" + deviceName;
}
