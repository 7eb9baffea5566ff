/*
 * Creates a pseudo-terminal pair set up as a raw line, and a symbolic link that gives it a fixed
 * name. The TPty constructor opens the master, unlocks and opens the slave, then changes the
 * settings through the slave. TSymlink checks what is already at its path before it replaces
 * anything, and its destructor removes only a link that still has the target it was made with.
 */
#include "sim/Pty.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    throw TError(what + ": " + SystemErrorText(errno));
}

// The link's own text, or an empty string when the path is missing or not a link. readlink adds no
// terminating zero, so the length has to come from n.
std::string ReadLink(const std::string& path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

TPty::TPty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
{
    // The slave cannot be opened until the master has been granted and unlocked, so all three
    // steps come before the open below.
    if (!master_.Valid() || ::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0)
        Fail("cannot create a pseudo-terminal");
    char name[256];
    if (::ptsname_r(master_.Get(), name, sizeof name) != 0)
        Fail("cannot name the pseudo-terminal");
    slavePath_ = name;
    // O_NOCTTY keeps the terminal from becoming the simulator's controlling terminal.
    slave_ = TFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave_.Valid())
        Fail("cannot open " + slavePath_);
    termios tio{};
    if (::tcgetattr(slave_.Get(), &tio) != 0)
        Fail("cannot read the line settings of " + slavePath_);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(slave_.Get(), TCSANOW, &tio) != 0)
        Fail("cannot make " + slavePath_ + " raw");
    // Adds the flag to those already set instead of replacing them.
    if (::fcntl(master_.Get(), F_SETFL, ::fcntl(master_.Get(), F_GETFL) | O_NONBLOCK) != 0)
        Fail("cannot make the pseudo-terminal non-blocking");
}

TSymlink::TSymlink(const std::string& path, const std::string& target) : path_(path), target_(target)
{
    // lstat looks at the link itself, while the stat further down follows it: a dangling link
    // passes the first and fails the second, and so counts as stale.
    struct stat status { };
    if (::lstat(path.c_str(), &status) == 0) {
        if (!S_ISLNK(status.st_mode))
            throw TError(path + " exists and is not a symbolic link; not replacing it");
        // A link to a terminal that is still there belongs to a running
        // simulator (or someone's session): taking it over would cut them off.
        struct stat pointed { };
        if (::stat(path.c_str(), &pointed) == 0 && S_ISCHR(pointed.st_mode))
            throw TError(path + " already links to the live terminal " + ReadLink(path) +
                         " (another tessel-sim?); not replacing it");
        if (::unlink(path.c_str()) != 0)
            Fail("cannot remove the stale link " + path);
    }
    if (::symlink(target.c_str(), path.c_str()) != 0)
        Fail("cannot make the link " + path);
}

TSymlink::~TSymlink()
{
    // Another process may have put its own link at this path in the meantime; comparing the target
    // leaves that one alone.
    if (ReadLink(path_) == target_)
        ::unlink(path_.c_str());
}

} // namespace sim
