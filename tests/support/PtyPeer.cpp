/*
 * Opens both ends of a pseudo-terminal, puts the line in raw mode and makes the master
 * non-blocking. Writing and reading both go through that master and fall back on poll when it has
 * no room or no data. The quiet read is built from timed reads and ends at the first that returns
 * nothing.
 */
#include "tests/support/PtyPeer.h"

#include "platform/Deadline.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

TPtyPeer::TPtyPeer()
{
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_.Valid() || ::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    slavePath_ = ::ptsname(master_.Get());
    slave_.Reset(::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave_.Valid())
        throw std::runtime_error("cannot open " + slavePath_);
    // The settings belong to the terminal, so a later open of the slave path finds it raw: no
    // echo, no line buffering, no newline translation.
    termios tio{};
    ::tcgetattr(slave_.Get(), &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_.Get(), TCSANOW, &tio);
    ::fcntl(master_.Get(), F_SETFL, ::fcntl(master_.Get(), F_GETFL) | O_NONBLOCK);
}

TPtyPeer::~TPtyPeer() = default;

void TPtyPeer::Write(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_.Get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN || errno == EINTR) {
            pollfd p{master_.Get(), POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            throw std::runtime_error("pty write failed");
        }
    }
}

std::string TPtyPeer::Read(std::size_t count, int timeoutMs)
{
    std::string got;
    const TDeadline deadline(timeoutMs);
    while (got.size() < count) {
        char buffer[4096];
        // Asks for no more than is still missing; later bytes stay queued for the next Read.
        const ssize_t n = ::read(master_.Get(), buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // Checked only after a read that brought nothing, so waiting bytes are taken even with a
        // timeout of 0.
        if (deadline.Expired())
            break;
        pollfd p{master_.Get(), POLLIN, 0};
        ::poll(&p, 1, deadline.RemainingPollMs());
    }
    return got;
}

std::string TPtyPeer::ReadUntilQuiet(int quietMs)
{
    std::string got;
    for (;;) {
        const std::string more = Read(65536, quietMs);
        if (more.empty())
            return got;
        got += more;
    }
}
