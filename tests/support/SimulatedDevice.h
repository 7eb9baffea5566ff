#pragma once
// The simulated device as the tests of the program meet it: a folder served
// on both lines at once (a pseudo-terminal, and TCP on 127.0.0.1), what it
// was sent, and a connection opened to it on the line a test names. A test
// of the program runs on both lines unless it is about one of them:
//
//     class FooTest : public ::testing::TestWithParam<TTransport> { ... };
//     INSTANTIATE_ON_BOTH_LINES(FooTest);
//
// How a connection is opened on each line is known here alone.

#include "link/XModemServer.h"
#include "sim/DeviceSim.h"
#include "tests/support/SimCommands.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

enum class TTransport { Serial, Tcp };

inline void PrintTo(TTransport line, std::ostream* out)
{
    *out << (line == TTransport::Serial ? "serial" : "TCP/IP");
}

// "Serial" or "Tcp", for the names of parameterised tests.
inline std::string LineName(const ::testing::TestParamInfo<TTransport>& info)
{
    return info.param == TTransport::Serial ? "Serial" : "Tcp";
}

#define INSTANTIATE_ON_BOTH_LINES(suite) \
    INSTANTIATE_TEST_SUITE_P(Both, suite, ::testing::Values(TTransport::Serial, TTransport::Tcp), LineName)

class TSimulatedDevice : public TDeviceSim {
public:
    // Serves root as the device's files (options.root is ignored) on both
    // lines.
    explicit TSimulatedDevice(const std::string& root, TSimOptions options = {})
        : TSimulatedDevice(root, std::move(options), {})
    {
    }

    // Where a device is found: a link to its pseudo-terminal as a port name,
    // and its TCP port (0: any free one). A device started again at the same
    // place is found where it was, as a restarted or re-plugged one is.
    struct TPlace {
        std::string PtyLink;
        int TcpPort = 0;
    };
    TSimulatedDevice(const std::string& root, TSimOptions options, const TPlace& place)
        : TDeviceSim(Rooted(std::move(options), root)), ptyLink_(place.PtyLink), pty_(StartPty(ptyLink_)),
          tcpPort_(StartTcp("127.0.0.1", place.TcpPort)), tcp_("127.0.0.1:" + std::to_string(tcpPort_))
    {
        if (!ptyLink_.empty())
            pty_ = ptyLink_;
    }
    // The place this device is found at, to start another there (its
    // pseudo-terminal only when it was started under a link).
    TPlace Place() const { return {ptyLink_, tcpPort_}; }

    // The pseudo-terminal's path (or its link), what a serial connection opens.
    const std::string& Pty() const { return pty_; }
    // "127.0.0.1:PORT", what a TCP/IP connection is given.
    const std::string& Tcp() const { return tcp_; }
    // What names the device on line: the port or the address.
    const std::string& Where(TTransport line) const { return line == TTransport::Serial ? pty_ : tcp_; }

    // Opens connection to the device on line.
    void Connect(TXModemServer& connection, TTransport line) const
    {
        if (line == TTransport::Serial)
            connection.Open(pty_);
        else
            connection.Open("TCP/IP", tcp_);
    }

    // The commands the device was sent since the last call, once at least
    // count have arrived (see CommandsSince).
    std::vector<std::string> Sent(std::size_t count = 0) { return CommandsSince(*this, seen_, count); }

    // Whether nothing reached the device since the last look. A listing is
    // sent through connection as a sentinel: the line carries one command at
    // a time, so whatever was sent before it has arrived when it has, and the
    // log must end with it alone.
    ::testing::AssertionResult SentNothing(TXModemServer& connection)
    {
        connection.SendCommand('L');
        static_cast<void>(connection.ReceivePacket(2000)); // the listing itself says nothing here
        const std::vector<std::string> sent = Sent(1);
        if (sent == std::vector<std::string>{"L"})
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the device was sent " << ::testing::PrintToString(sent) << " before the sentinel L";
    }

private:
    static TSimOptions Rooted(TSimOptions options, const std::string& root)
    {
        options.root = root;
        return options;
    }

    // Started once, by the constructor.
    using TDeviceSim::StartPty;
    using TDeviceSim::StartTcp;

    std::string ptyLink_;
    std::string pty_;
    int tcpPort_ = 0;
    std::string tcp_;
    std::size_t seen_ = 0;
};
