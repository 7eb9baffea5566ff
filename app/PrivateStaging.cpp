#include "app/PrivateStaging.h"

#include "app/LocalTarget.h"
#include "platform/Error.h"
#include "platform/Fd.h"
#include "platform/Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TPrivateStaging::TPrivateStaging(const std::string& tempDir)
{
    folder_ = tempDir + (tempDir.empty() || tempDir.back() != '/' ? "/" : "") + "linkbench-" +
              std::to_string(::geteuid());
    const std::string refused = "Cannot use the folder for copies " + folder_ + ": ";
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
        throw TError(refused + SystemErrorText(errno));
    // Opened without following a link, then checked through the descriptor,
    // so what is checked is what is used.
    const TFd directory(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.Valid())
        throw TError(refused + (errno == ELOOP || errno == ENOTDIR ? "not a folder of its own"
                                                                   : SystemErrorText(errno)));
    struct stat status { };
    if (::fstat(directory.Get(), &status) != 0)
        throw TError(refused + SystemErrorText(errno));
    if (status.st_uid != ::geteuid())
        throw TError(refused + "it belongs to another user");
    if ((status.st_mode & 077) != 0 && ::fchmod(directory.Get(), 0700) != 0)
        throw TError(refused + SystemErrorText(errno));
}

std::string TPrivateStaging::PathFor(const std::string& deviceName) const
{
    if (!IsPlainFileName(deviceName))
        throw TError(LocalNameRefusal(deviceName));
    return folder_ + "/" + deviceName;
}
