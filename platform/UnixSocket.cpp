/*
 * Sets up local stream sockets and moves bytes over them, with an open descriptor attached when
 * one is given. ListenUnix and ConnectUnix build their address and socket through the same
 * helpers, and AcceptUnix yields the server's end of a connection. SendWithFd and ReceiveWithFd
 * are the two halves of a transfer, joined by the SCM_RIGHTS control message that one writes and
 * TakeDescriptors unpacks. Sockets are owned by TFd, so an exception on the way closes them.
 */
#include "platform/UnixSocket.h"

#include "platform/Deadline.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

[[noreturn]] void RaiseSystem(const std::string& what, int error)
{
    throw TError(what + ": " + SystemErrorText(error));
}

sockaddr_un AddressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, which keeps room for the closing NUL that the
    // zeroed address supplies. With the 108 bytes of Linux, 107 is the longest path accepted.
    if (path.empty() || path.size() >= sizeof(address.sun_path) || path.find('\0') != std::string::npos)
        throw TError("Cannot use the socket path " + path + ": it is empty or longer than " +
                     std::to_string(sizeof(address.sun_path) - 1) + " bytes");
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

TFd NewSocket(int flags)
{
    TFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
    if (!socket.Valid())
        RaiseSystem("Cannot make a local socket", errno);
    return socket;
}

// Descriptors that came with a message: the first kept, the rest closed (a
// peer must not make us hold descriptors we never asked for).
void TakeDescriptors(msghdr& message, TFd& fd)
{
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len counts the header as well, so its share is taken off first. With a 16-byte
        // header and two 4-byte descriptors it is 24, and (24 - 16) / 4 gives 2.
        const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(part) + i * sizeof(int), sizeof(int));
            if (!fd.Valid())
                fd.Reset(received);
            else
                ::close(received);
        }
    }
}

} // namespace

TFd ListenUnix(const std::string& path, int backlog)
{
    const sockaddr_un address = AddressOf(path);
    TFd socket = NewSocket(SOCK_NONBLOCK);
    // A failed bind leaves the path alone, as whatever is there belongs to someone else. Only
    // after bind has created the socket file do the later failures unlink it.
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        RaiseSystem("Cannot listen at " + path, errno);
    // The folder is the user's alone already; the socket's own mode says so
    // too. Its mode comes from the umask at bind, so it is set right after.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(socket.Get(), backlog) != 0) {
        // Saved because unlink may overwrite errno before the reason is reported.
        const int error = errno;
        ::unlink(path.c_str());
        RaiseSystem("Cannot listen at " + path, error);
    }
    return socket;
}

TFd AcceptUnix(int listening)
{
    for (;;) {
        // The new connection does not inherit O_NONBLOCK from the listening socket on Linux, so it
        // is a blocking one.
        TFd connection(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.Valid())
            return connection;
        switch (errno) {
        case EINTR:
            continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        // A client that gave up before being accepted is treated like an empty queue, and the
        // caller simply tries again later.
        case ECONNABORTED:
            return TFd();
        default:
            RaiseSystem("Cannot accept a local connection", errno);
        }
    }
}

TFd ConnectUnix(const std::string& path)
{
    const sockaddr_un address = AddressOf(path);
    TFd socket = NewSocket(0);
    for (;;) {
        if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            return socket;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == ENOENT || error == ECONNREFUSED) {
            // Closed before errno is set, since the close could change it; the destructor then has
            // nothing left to close, and the caller can tell ENOENT from ECONNREFUSED.
            socket.Reset();
            errno = error;
            return TFd();
        }
        RaiseSystem("Cannot connect to " + path, error);
    }
}

TPeer PeerOf(int socket)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        RaiseSystem("Cannot learn who is at the other end of a local socket", errno);
    return {credentials.pid, credentials.uid, credentials.gid};
}

void SendWithFd(int socket, const std::string& bytes, int fd, int timeoutMs)
{
    // Made once, so all waits of this send draw on the same time. A negative timeoutMs never
    // consults it and polls without limit.
    const TDeadline deadline(timeoutMs < 0 ? 0 : timeoutMs);
    if (bytes.empty() && fd >= 0)
        throw TError("A descriptor cannot travel on a local socket without bytes");
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        iovec part{const_cast<char*>(bytes.data() + sent), bytes.size() - sent};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
        // The descriptor rides only with the first bytes. If sendmsg fails with EAGAIN, sent is
        // still 0 and it is attached again; after a partial send of 10 bytes it is left out, so
        // the peer gets it once.
        if (sent == 0 && fd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
        }
        const ssize_t done = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (done >= 0) {
            sent += static_cast<std::size_t>(done);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            RaiseSystem("Cannot send on a local socket", errno);
        // A non-blocking socket whose buffer is full: wait for room.
        pollfd ready{socket, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, timeoutMs < 0 ? -1 : deadline.RemainingPollMs());
        if (polled < 0 && errno != EINTR)
            RaiseSystem("Cannot send on a local socket", errno);
        if (polled == 0)
            throw TError("Cannot send on a local socket: the other end takes nothing");
    }
}

long ReceiveWithFd(int socket, char* buffer, std::size_t count, int timeoutMs, TFd& fd)
{
    const TDeadline deadline(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        pollfd ready{socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, timeoutMs < 0 ? -1 : deadline.RemainingPollMs());
        if (polled < 0) {
            if (errno == EINTR)
                continue;
            RaiseSystem("Cannot wait on a local socket", errno);
        }
        if (polled == 0)
            return -1;

        iovec part{buffer, count};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        // Room for a few descriptors, so that extra ones arrive and are closed
        // rather than left in flight.
        alignas(cmsghdr) char control[CMSG_SPACE(8 * sizeof(int))]{};
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        // MSG_DONTWAIT keeps a blocking socket from hanging here if the data poll announced is
        // gone; the loop then polls again with the time that remains. MSG_CMSG_CLOEXEC keeps
        // received descriptors from leaking into programs started later.
        const ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            if (errno == ECONNRESET)
                return 0;
            RaiseSystem("Cannot receive on a local socket", errno);
        }
        // A descriptor the caller already holds in fd is kept, and those arriving now are closed,
        // so fd should be empty before a call that expects one.
        TakeDescriptors(message, fd);
        return static_cast<long>(got);
    }
}
