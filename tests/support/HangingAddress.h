/*
 * Lets a test try a connect that neither succeeds nor fails at once. The constructor opens
 * connections until one stays pending and keeps them all, so the address goes on hanging while the
 * object lives.
 */
#pragma once
// An address on loopback whose connect hangs: a listener that never accepts,
// its backlog of 0 filled, so the kernel drops the next SYN.

#include "platform/Fd.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <vector>

class THangingAddress {
public:
    THangingAddress() : listening_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        EXPECT_EQ(::bind(listening_.Get(), reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(listening_.Get(), 0), 0);
        // bind was given port 0, so the port the kernel chose is read back here.
        EXPECT_EQ(::getsockname(listening_.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        for (int filler = 0; filler < 8 && !hangs_; ++filler) {
            TFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            static_cast<void>(::connect(socket.Get(), reinterpret_cast<sockaddr*>(&address), length));
            pollfd done{socket.Get(), POLLOUT, 0};
            // No answer within 500 ms means the queue is full; a completed connect polls as
            // writable, and the next filler is tried.
            hangs_ = ::poll(&done, 1, 500) == 0;
            // Kept open, since closing one could free a place in the queue.
            fillers_.push_back(std::move(socket));
        }
        EXPECT_TRUE(hangs_) << "the listener's backlog took every connect";
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    TFd listening_;
    std::vector<TFd> fillers_;
    int port_ = 0;
    bool hangs_ = false;
};
