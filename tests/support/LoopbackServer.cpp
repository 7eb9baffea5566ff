/*
 * Gives a test a plain TCP peer on the loopback address, serving one client at a time. The
 * constructor listens on a free port and Accept takes a client; Write, Read and Hangup then act on
 * that client, so Accept must have succeeded before them.
 */
#include "tests/support/LoopbackServer.h"

#include "platform/Deadline.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

TLoopbackServer::TLoopbackServer()
{
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The zeroed address leaves the port 0, which makes bind choose a free one; getsockname then
    // reads the choice back for port_.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (!listener_.Valid() || ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.Get(), 4) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
}

TLoopbackServer::~TLoopbackServer() = default;

bool TLoopbackServer::Accept(int timeoutMs)
{
    pollfd p{listener_.Get(), POLLIN, 0};
    // Both a timeout (0) and an error (-1) count as no client.
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    client_.Reset(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    return client_.Valid();
}

void TLoopbackServer::Write(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL turns
        // a closed peer into an error instead of a signal that would end the test.
        const ssize_t n = ::send(client_.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("loopback send failed");
        done += static_cast<std::size_t>(n);
    }
}

std::string TLoopbackServer::Read(std::size_t count, int timeoutMs)
{
    std::string got;
    // One deadline covers all rounds, so bytes trickling in cannot stretch the wait. On timeout,
    // hangup or error the caller gets what has arrived, which may be less than count.
    const TDeadline deadline(timeoutMs);
    while (got.size() < count) {
        pollfd p{client_.Get(), POLLIN, 0};
        if (deadline.Expired() || ::poll(&p, 1, deadline.RemainingPollMs()) <= 0)
            break;
        char buffer[4096];
        // Never takes more than is still wanted; later bytes stay in the socket for the next Read.
        const ssize_t n = ::recv(client_.Get(), buffer, std::min(sizeof buffer, count - got.size()), 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void TLoopbackServer::Hangup()
{
    client_.Reset();
}
