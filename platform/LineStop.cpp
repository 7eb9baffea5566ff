/*
 * Keeps one process-wide pipe whose reading end PollLine polls beside the line's descriptor; the
 * byte StopLineWaits writes is never read back, so present and later waits all fail with
 * ECANCELED.
 */
#include "platform/LineStop.h"

#include "platform/Deadline.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A pipe whose reading end turns readable, and stays so, once the switch is
// thrown: a poll sees it beside the line.
std::atomic<int> stopRead{-1};
std::atomic<int> stopWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

} // namespace

void PrepareLineStop()
{
    if (stopRead.load() >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw TError("Cannot prepare the stop of the line: " + SystemErrorText(errno));
    stopRead = fds[0];
    stopWrite = fds[1];
}

void StopLineWaits()
{
    const int fd = stopWrite.load();
    if (fd < 0)
        return;
    // A handler can interrupt code between a failed call and its look at errno, which the write
    // could change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    errno = saved;
}

int PollLine(int fd, short events, int timeoutMs)
{
    // A negative timeoutMs leaves 0 ms here, so it polls once instead of waiting forever as poll()
    // would.
    const TDeadline deadline(timeoutMs);
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {stopRead.load(), POLLIN, 0}};
        const int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, deadline.RemainingPollMs());
        // The retry waits only for the time left, and sees a switch thrown by the interrupting
        // handler.
        if (r < 0 && errno == EINTR)
            continue;
        // Tested before the line's result, so a stop wins even when the line is ready too.
        if (r > 0 && (p[1].revents & POLLIN)) {
            errno = ECANCELED;
            return -1;
        }
        if (r < 0)
            return -1;
        return r > 0 ? 1 : 0;
    }
}
