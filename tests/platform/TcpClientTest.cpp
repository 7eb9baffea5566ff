/*
 * Checks how addresses are split, without a network, and then TTcpClient against a loopback server
 * in the same process. A test connects before it calls Accept, which works because the kernel
 * completes the connection on behalf of the listening socket. Silence and refusal surface as
 * TError, while an orderly close is an ordinary result.
 */
#include "platform/Error.h"
#include "tests/support/LoopbackServer.h"
#include "platform/TcpClient.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

TEST(SplitHostPort, ReadsTheUsualForms)
{
    struct Case {
        const char* address;
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", 46601}, {"127.0.0.1:5000", "127.0.0.1", 5000},
        {"localhost", "localhost", 46601}, {"[::1]:7", "::1", 7},
        {"[::1]", "::1", 46601},           {"::1", "::1", 46601},
    };
    for (const Case& c : cases) {
        std::string host;
        // The port goes in as the default: an address without one leaves it at 46601.
        int port = 46601;
        SplitHostPort(c.address, host, port);
        EXPECT_EQ(host, c.host) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
    }
    // In turn: no port, not a number, above 65535, zero, an unclosed bracket, and text after the
    // bracket that is no port.
    for (const char* bad : {"host:", "host:x", "host:70000", "host:0", "[::1", "[::1]x"}) {
        std::string host;
        int port = 46601;
        EXPECT_THROW(SplitHostPort(bad, host, port), TError) << bad;
    }
}

TEST(TcpClient, ReceivesWhatArrivesAndNoticesTheClose)
{
    TLoopbackServer server;
    TTcpClient client;
    client.Connect("127.0.0.1", server.Port(), 2000);
    ASSERT_TRUE(server.Accept());
    client.SendAll("ping");
    EXPECT_EQ(server.Read(4), "ping");

    server.Write("pong");
    char buffer[16];
    std::size_t got = 0;
    // TCP keeps no message boundaries, so the four bytes may come in pieces; each call gets only
    // the room still left.
    while (got < 4)
        got += client.Receive(buffer + got, sizeof buffer - got, 2000);
    EXPECT_EQ(std::string(buffer, got), "pong");
    EXPECT_FALSE(client.PeerClosed());

    server.Hangup();
    // Zero bytes means that the peer has closed; mere silence raises instead, as the next test
    // shows.
    EXPECT_EQ(client.Receive(buffer, sizeof buffer, 2000), 0u);
    EXPECT_TRUE(client.PeerClosed());
}

TEST(TcpClient, SilenceAndRefusalRaise)
{
    TLoopbackServer server;
    TTcpClient client;
    client.Connect("127.0.0.1", server.Port(), 2000);
    ASSERT_TRUE(server.Accept());
    char byte;
    EXPECT_THROW(client.Receive(&byte, 1, 100), TError);

    int closedPort;
    {
        TLoopbackServer gone;
        // The port was free a moment ago and its listener is gone at the end of this block, so
        // connecting to it is refused.
        closedPort = gone.Port();
    }
    TTcpClient refused;
    EXPECT_THROW(refused.Connect("127.0.0.1", closedPort, 2000), TError);
}

TEST(TcpClient, AbortEndsAWaitInAnotherThreadAtOnce)
{
    TLoopbackServer server;
    TTcpClient client;
    client.Connect("127.0.0.1", server.Port(), 2000);
    ASSERT_TRUE(server.Accept());
    // One thread waits for a silent peer (as a copy does), another for a
    // peer that takes nothing more; Abort from here ends both waits.
    const auto waitMs = [](auto wait) {
        // The explicit policy matters: a deferred task would start only at get(), after Abort, and
        // no wait would have been interrupted.
        return std::async(std::launch::async, [wait] {
            const auto start = std::chrono::steady_clock::now();
            try {
                wait();
            } catch (const TError&) {
            }
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         start)
                .count();
        });
    };
    auto receiving = waitMs([&] {
        char byte;
        client.Receive(&byte, 1, 30000);
    });
    auto sending = waitMs([&] {
        const std::string block(1024 * 1024, 'x');
        // The server never reads, so the socket's buffers fill and SendAll has to wait; only an
        // exception leaves this loop.
        for (;;)
            client.SendAll(block);
    });
    // Gives both threads time to reach their waits before the abort.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.Abort();
    EXPECT_LT(receiving.get(), 5000) << "not the 30 s wait for the peer";
    EXPECT_LT(sending.get(), 5000) << "not the 30 s wait for the peer";
}
