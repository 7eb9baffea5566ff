#include "app/PrivateFolder.h"

#include "platform/Error.h"
#include "platform/Fd.h"
#include "platform/Utils.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether path is a folder of the user's that only the user can enter,
// closing it to others when it was not. Checked through a descriptor opened
// without following a link, so that what is checked is what is used.
bool IsOwnFolder(const std::string& path)
{
    const TFd directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status { };
    if (!directory.Valid() || ::fstat(directory.Get(), &status) != 0 || status.st_uid != ::geteuid())
        return false;
    return (status.st_mode & 077) == 0 || ::fchmod(directory.Get(), 0700) == 0;
}

} // namespace

std::string MakePrivateFolder(const std::string& parent, const std::string& name)
{
    const std::string base = parent + (parent.empty() || parent.back() != '/' ? "/" : "") + name;
    if ((::mkdir(base.c_str(), 0700) == 0 || errno == EEXIST) && IsOwnFolder(base))
        return base;
    // The name is someone else's: a folder of our own that nobody can have
    // made before us.
    std::string own = base + "-XXXXXX";
    if (!::mkdtemp(own.data()))
        throw TError("Cannot make a private folder in " + parent + ": " + SystemErrorText(errno));
    return own;
}
