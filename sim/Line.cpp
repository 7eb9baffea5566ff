/*
 * Reads and writes a byte stream with timeouts, optional pacing and a stop signal. Fill moves what
 * the descriptor has into received_ with its arrival time, and TakeBuffered hands it out,
 * pushed-back bytes first. The descriptor must be non-blocking, since reads and writes are tried
 * first and waited for only on EAGAIN. Waits also watch stopFd_ and raise TStopped, while a lost
 * peer raises TLineClosed.
 */
#include "sim/Line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// A peer that takes nothing for this long is not reading any more.
constexpr int kWriteStallMs = 10000;
// Paced writes go out in pieces this small so that the program sees bytes
// arrive steadily, as from a UART.
constexpr std::size_t kPacedPiece = 16;

timespec ToTimespec(Clock::duration left)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

} // namespace

TLine::TLine(int fd, int stopFd, bool socket, int bytesPerSecond)
    : fd_(fd), stopFd_(stopFd), socket_(socket), inbound_(bytesPerSecond), outbound_(bytesPerSecond)
{
}

int TLine::ReadByte(int timeoutMs)
{
    const TTimePoint deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pushedBack_.empty() && received_.empty()) {
        if (!Fill(deadline))
            return -1;
    }
    std::string one;
    TakeBuffered(one, 1);
    // The cast keeps byte 0xFF as 255, distinct from the -1 of a timeout.
    return static_cast<unsigned char>(one[0]);
}

std::string TLine::Read(std::size_t count, int gapMs)
{
    std::string bytes;
    while (bytes.size() < count) {
        // The gap starts anew at each wait, so it limits silence, not the total time. If 60 of 100
        // bytes arrive and then nothing for gapMs, the 60 are returned.
        if (pushedBack_.empty() && received_.empty() &&
            !Fill(Clock::now() + std::chrono::milliseconds(gapMs)))
            break;
        TakeBuffered(bytes, count - bytes.size());
    }
    return bytes;
}

void TLine::Unread(char byte)
{
    // Goes to the front, so the byte unread last is read first. Pushed-back bytes are not paced a
    // second time.
    pushedBack_.insert(pushedBack_.begin(), byte);
}

void TLine::SkipUntilQuiet(int quietMs, int limitMs)
{
    const TTimePoint limit = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        pushedBack_.clear();
        received_.clear();
        // The limit is tested only between waits, so the call can run past it by up to quietMs.
        if (Clock::now() >= limit || !Fill(Clock::now() + std::chrono::milliseconds(quietMs)))
            return;
    }
}

void TLine::Write(std::string_view bytes)
{
    if (!outbound_.Paced()) {
        WriteAll(bytes);
        return;
    }
    // Each piece is handed over when the wire would have delivered it. All
    // pieces count as handed to the wire at once, so late wake-ups from the
    // sleeps do not add up.
    const TTimePoint handedOver = Clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += kPacedPiece) {
        const std::string_view piece = bytes.substr(at, kPacedPiece);
        SleepUntil(outbound_.Pass(piece.size(), handedOver));
        WriteAll(piece);
    }
}

void TLine::Pause(int ms)
{
    SleepUntil(Clock::now() + std::chrono::milliseconds(ms));
}

void TLine::AwaitHangUp()
{
    for (;;) {
        // POLLIN is not requested for the line, so unread data does not wake the poll. The loop
        // ends only by an exception.
        pollfd fds[2] = {{fd_, POLLRDHUP, 0}, {stopFd_, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw TLineClosed(std::string("waiting on the line failed: ") + std::strerror(errno));
        if (fds[1].revents != 0)
            throw TStopped{};
        if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR))
            throw TLineClosed("the program hung up");
    }
}

bool TLine::Fill(TTimePoint deadline)
{
    char buffer[4096];
    for (;;) {
        // Callers come here only with empty buffers, so the end of the stream is reported after
        // the bytes before it were taken or discarded. Reading before waiting picks up data
        // already there even when the deadline has passed.
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            received_.push_back(TChunk{std::string(buffer, static_cast<std::size_t>(n)), 0, Clock::now()});
            return true;
        }
        if (n == 0)
            throw TLineClosed("the program closed the connection");
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            throw TLineClosed(std::string("reading the line failed: ") + std::strerror(errno));
        if (!WaitReady(POLLIN, deadline))
            return false;
    }
}

// The caller makes sure that something is buffered, as front() needs a chunk. Each call takes from
// one source, so it may yield less than most; Read loops for the rest.
std::size_t TLine::TakeBuffered(std::string& out, std::size_t most)
{
    if (!pushedBack_.empty()) {
        const std::size_t count = std::min(most, pushedBack_.size());
        out.append(pushedBack_, 0, count);
        pushedBack_.erase(0, count);
        return count;
    }
    TChunk& chunk = received_.front();
    const std::size_t count = std::min(most, chunk.bytes.size() - chunk.taken);
    // A paced line hands bytes over only once the wire has carried them.
    if (inbound_.Paced())
        SleepUntil(inbound_.Pass(count, chunk.seen));
    out.append(chunk.bytes, chunk.taken, count);
    chunk.taken += count;
    if (chunk.taken == chunk.bytes.size())
        received_.pop_front();
    return count;
}

bool TLine::WaitReady(short events, TTimePoint deadline)
{
    for (;;) {
        // Recomputed each round so that interruptions do not extend the wait.
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
        const timespec timeout = ToTimespec(left);
        const int r = ::ppoll(fds, 2, &timeout, nullptr);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw TLineClosed(std::string("waiting on the line failed: ") + std::strerror(errno));
        if (fds[1].revents != 0)
            throw TStopped{};
        // A hang-up or error counts as ready too; the caller's next read or write reports it.
        if (fds[0].revents != 0)
            return true;
    }
}

void TLine::SleepUntil(TTimePoint moment)
{
    for (;;) {
        const auto left = moment - Clock::now();
        if (left <= Clock::duration::zero())
            return;
        pollfd stop{stopFd_, POLLIN, 0};
        const timespec timeout = ToTimespec(left);
        // After a timeout or an interruption the clock test above decides whether the moment has
        // come.
        if (::ppoll(&stop, 1, &timeout, nullptr) > 0)
            throw TStopped{};
    }
}

void TLine::WriteAll(std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, which by default
        // ends the process. send works on sockets only, hence write for the pseudo-terminal.
        const ssize_t n = socket_ ? ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                  : ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            throw TLineClosed(std::string("writing the line failed: ") + std::strerror(errno));
        // The stall time starts anew whenever the line is full, so a slow reader that keeps taking
        // bytes is not cut off.
        if (!WaitReady(POLLOUT, Clock::now() + std::chrono::milliseconds(kWriteStallMs)))
            throw TLineClosed("the program takes nothing the device sends");
    }
}

} // namespace sim
