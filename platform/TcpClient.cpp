/*
 * Gives callers blocking calls with time limits over a non-blocking TCP socket: a system call is
 * tried first, and Await waits only when it cannot go on yet. Connect resolves a name and keeps
 * the first address that accepts, while Adopt takes a socket connected elsewhere; both drop the
 * earlier connection first. SendAll, Receive and PeerClosed then work on that one descriptor until
 * Close. SplitHostPort stands apart and only parses text.
 */
#include "platform/TcpClient.h"

#include "platform/Error.h"
#include "platform/LineStop.h"
#include "platform/Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits for events on fd; 1 ready, 0 time-out, -1 failure (also when the
// program stops its lines).
int Await(int fd, short events, int timeoutMs)
{
    return PollLine(fd, events, timeoutMs);
}

// Returns a connected socket, or an invalid TFd with the reason in error. The reason is copied
// from errno before fd is destroyed, since closing the socket could change errno.
TFd ConnectOne(const addrinfo& ai, int timeoutMs, int& error)
{
    TFd fd(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol));
    if (!fd.Valid()) {
        error = errno;
        return fd;
    }
    if (::connect(fd.Get(), ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            return TFd();
        }
        // POLLOUT tells that the attempt has ended, not that it succeeded, so SO_ERROR must be
        // read too. A refused connection gives ready 1 with soError ECONNREFUSED; a host that
        // stays silent gives ready 0, reported as ETIMEDOUT.
        const int ready = Await(fd.Get(), POLLOUT, timeoutMs);
        int soError = 0;
        socklen_t len = sizeof soError;
        if (ready <= 0 || ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError) {
            error = ready == 0 ? ETIMEDOUT : soError ? soError : errno;
            return TFd();
        }
    }
    const int one = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

TTcpClient::~TTcpClient()
{
    Close();
}

void TTcpClient::Connect(const std::string& host, int port, int timeoutMs)
{
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); r != 0)
        throw TError("Cannot find the address " + host + ": " + ::gai_strerror(r));
    int error = 0;
    // Each address gets the full timeoutMs, so three silent ones can take three times as long. If
    // all fail, error holds the last one's reason.
    for (addrinfo* ai = found; ai && !fd_.Valid(); ai = ai->ai_next)
        fd_ = ConnectOne(*ai, timeoutMs, error);
    ::freeaddrinfo(found);
    if (!fd_.Valid())
        throw TError("Cannot connect to " + host + ":" + service + ": " + SystemErrorText(error));
}

void TTcpClient::Adopt(TFd socket)
{
    Close();
    // Every wait here is bounded by poll, on a non-blocking socket.
    const int flags = ::fcntl(socket.Get(), F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(socket.Get(), F_SETFL, flags | O_NONBLOCK);
    fd_ = std::move(socket);
}

void TTcpClient::Close()
{
    fd_.Reset();
}

// Leaves fd_ itself untouched, because another thread may be using the descriptor: closing it here
// would let the system give the same number to an unrelated file during that thread's call.
void TTcpClient::Abort()
{
    if (!fd_.Valid())
        return;
    // The close that follows resets the connection rather than wait to hand
    // over what the peer has stopped taking.
    const linger reset{1, 0};
    ::setsockopt(fd_.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::shutdown(fd_.Get(), SHUT_RDWR);
}

void TTcpClient::SendAll(const char* data, std::size_t count)
{
    if (!fd_.Valid())
        throw TError("Not connected");
    while (count > 0) {
        const ssize_t n = ::send(fd_.Get(), data, count, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The 30 seconds bound one wait for room, not the whole send; a slow peer that keeps
            // taking some bytes is never timed out.
            if (Await(fd_.Get(), POLLOUT, 30000) <= 0)
                throw TError("Cannot send to the device: it does not take data");
        } else if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            // The same event as a receive that finds the connection closed,
            // told the same way, whichever side noticed it first.
            throw TError("Device closed the connection");
        } else {
            throw TError("Cannot send to the device: " + SystemErrorText(errno));
        }
    }
}

std::size_t TTcpClient::Receive(char* buffer, std::size_t count, int timeoutMs)
{
    if (!fd_.Valid())
        throw TError("Not connected");
    for (;;) {
        const ssize_t n = ::recv(fd_.Get(), buffer, count, 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        // A device that hangs up with data unread resets the connection:
        // for the caller that is the end of the connection all the same.
        if (errno == ECONNRESET)
            return 0;
        if (errno != EAGAIN)
            throw TError("Cannot receive from the device: " + SystemErrorText(errno));
        // Reached only when nothing is pending, so data already here is returned without a wait.
        // Once ready, the loop goes back to recv for the bytes.
        const int ready = Await(fd_.Get(), POLLIN, timeoutMs);
        if (ready < 0)
            throw TError("Cannot receive from the device: " + SystemErrorText(errno));
        if (ready == 0)
            throw TError("Device not responding");
    }
}

bool TTcpClient::PeerClosed() const
{
    if (!fd_.Valid())
        return false;
    char byte;
    const ssize_t n = ::recv(fd_.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // A pending byte gives n = 1 and so false, even if the peer has closed after sending it: the
    // data must be read first.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

void SplitHostPort(const std::string& address, std::string& host, int& port)
{
    std::string rest;
    if (!address.empty() && address.front() == '[') {
        const auto close = address.find(']');
        if (close == std::string::npos)
            throw TError("Malformed address " + address);
        host = address.substr(1, close - 1);
        rest = address.substr(close + 1);
    } else if (address.find(':') != address.rfind(':')) {
        host = address; // a bare IPv6 address
    } else {
        const auto colon = address.find(':');
        host = address.substr(0, colon);
        if (colon != std::string::npos)
            rest = address.substr(colon);
    }
    if (rest.empty())
        return;
    // rest still holds its colon, so the longest valid form is ":65535", six characters; that
    // limit also keeps stoi from overflowing. "[::1]:502" arrives here as host "::1" and rest
    // ":502", while "host:" leaves a lone ":" and is refused.
    if (rest.size() < 2 || rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos ||
        rest.size() > 6)
        throw TError("Malformed address " + address);
    port = std::stoi(rest.substr(1));
    if (port < 1 || port > 65535)
        throw TError("Malformed address " + address);
}
