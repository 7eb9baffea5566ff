/*
 * Opens a listening TCP socket on a loopback address and hands out its connections one at a time.
 * The constructor checks the address and port first, then goes through socket, bind and listen,
 * and finally reads back the port it really got. Accept waits on that socket and the stop
 * descriptor together, so a stop also ends a wait that has no time-out. System call failures that
 * matter become TError with the system's own text, while a stop unwinds as TStopped.
 */
#include "sim/Listener.h"

#include "platform/Error.h"
#include "sim/Line.h"
#include "platform/Utils.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace sim {

namespace {

// Takes one pair of brackets off, so "[::1]" and "::1" are treated alike; an address with only one
// of the two brackets comes back as it was.
std::string Unbracketed(const std::string& address)
{
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        return address.substr(1, address.size() - 2);
    return address;
}

// Reads errno, so it has to follow the failed call before another call can overwrite it.
[[noreturn]] void Fail(const std::string& what)
{
    throw TError(what + ": " + SystemErrorText(errno));
}

} // namespace

bool IsLoopbackAddress(const std::string& address)
{
    const std::string host = Unbracketed(address);
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

TListener::TListener(const std::string& address, int port)
{
    if (!IsLoopbackAddress(address))
        throw TError("the simulator listens on loopback addresses only, not on " + address);
    if (port < 0 || port > 65535)
        throw TError("no such port: " + std::to_string(port));
    // The address has passed IsLoopbackAddress, so once localhost is replaced the text is known to
    // parse, and only an IPv6 one contains a colon.
    std::string host = Unbracketed(address);
    if (host == "localhost")
        host = "127.0.0.1";
    sockaddr_storage storage{};
    socklen_t length = 0;
    const bool v6 = host.find(':') != std::string::npos;
    if (v6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(storage);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
        length = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(storage);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        length = sizeof a;
    }
    // Non-blocking, so that accept4 cannot hang beyond the reach of stopFd when a connection
    // vanishes between poll and accept.
    socket_ = TFd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket_.Valid())
        Fail("cannot make a socket");
    const int on = 1;
    ::setsockopt(socket_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&storage), length) != 0)
        Fail("cannot listen on " + address + " port " + std::to_string(port));
    if (::listen(socket_.Get(), 4) != 0)
        Fail("cannot listen on " + address);
    // With port 0 the system chooses the port at bind time, so the number to report has to be read
    // back from the socket.
    if (::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        Fail("cannot read the bound port");
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                     : reinterpret_cast<sockaddr_in&>(storage).sin_port);
    // The brackets keep the colons of ::1 apart from the one before the port, as in "[::1]:8080".
    address_ = v6 ? "[" + host + "]" : host;
}

TFd TListener::Accept(int stopFd)
{
    for (;;) {
        // Built afresh on each pass: when a signal interrupts poll, both revents are still 0 and
        // the loop simply waits again.
        pollfd fds[2] = {{socket_.Get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            Fail("waiting for a connection failed");
        // Looked at before the listening socket, so a stop wins over a connection that is ready at
        // the same moment.
        if (fds[1].revents != 0)
            throw TStopped{};
        if (fds[0].revents == 0)
            continue;
        TFd client(::accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client.Valid()) {
            // The caller may have gone away before the call was taken.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
                continue;
            Fail("cannot take a connection");
        }
        // Without this, small writes could be held back until earlier ones are acknowledged, and
        // TTcpLink sends a packet's length and data as separate writes.
        const int on = 1;
        ::setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return client;
    }
}

} // namespace sim
