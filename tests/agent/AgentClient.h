#pragma once
// A raw client of the agent for its tests: the frames and the socket alone,
// so the agent is checked against its protocol, not against the programs'
// own client.

#include "app/AgentProtocol.h"
#include "platform/Deadline.h"
#include "platform/UnixSocket.h"

#include <gtest/gtest.h>
#include <string>

class TRawAgentClient {
public:
    // Connects; with a program, says Hello and expects Welcome.
    explicit TRawAgentClient(const std::string& socketPath, const std::string& program = "")
        : socket_(ConnectUnix(socketPath))
    {
        EXPECT_TRUE(socket_.Valid()) << "nothing listens at " << socketPath;
        if (!program.empty()) {
            Send(AgentMessage::Hello{kAgentProtocolVersion, program});
            Expect<AgentMessage::Welcome>();
        }
    }

    int Socket() const { return socket_.Get(); }
    void Close() { socket_.Reset(); }

    void Send(const TAgentMessage& message) { SendWithFd(socket_.Get(), EncodeFrame(message)); }
    void SendBytes(const std::string& bytes) { SendWithFd(socket_.Get(), bytes); }

    // The next message, within timeoutMs; nothing when the agent closed the
    // connection or nothing came.
    std::optional<TAgentMessage> Next(int timeoutMs = 10000)
    {
        const TDeadline deadline(timeoutMs);
        for (;;) {
            if (std::optional<TAgentMessage> message = TakeFrame(in_))
                return message;
            char bytes[4096];
            TFd passed;
            const long got =
                ReceiveWithFd(socket_.Get(), bytes, sizeof(bytes), deadline.RemainingPollMs(), passed);
            if (passed.Valid())
                lent_ = std::move(passed);
            if (got <= 0)
                return std::nullopt;
            in_.append(bytes, static_cast<std::size_t>(got));
        }
    }

    // The next message as a T; a failure of the test when it is another.
    template <typename T>
    T Expect(int timeoutMs = 10000)
    {
        const std::optional<TAgentMessage> message = Next(timeoutMs);
        if (!message) {
            ADD_FAILURE() << "no message came (wanted type " << TAgentMessage(T{}).index() << ")";
            return T{};
        }
        if (!std::holds_alternative<T>(*message)) {
            ADD_FAILURE() << "message of type " << message->index() << " came, wanted "
                          << TAgentMessage(T{}).index();
            return T{};
        }
        return std::get<T>(*message);
    }

    // Whether the agent has closed the connection (what came before is
    // dropped).
    bool ClosedByAgent(int timeoutMs = 10000)
    {
        const TDeadline deadline(timeoutMs);
        for (;;) {
            char bytes[4096];
            TFd passed;
            const long got =
                ReceiveWithFd(socket_.Get(), bytes, sizeof(bytes), deadline.RemainingPollMs(), passed);
            if (got == 0)
                return true;
            if (got < 0)
                return false;
        }
    }

    // Nothing came before the answer to a Status sent now: the agent
    // handles one connection's frames in order, so whatever it had to say
    // before is in by then.
    ::testing::AssertionResult NothingPending()
    {
        Send(AgentMessage::Status{});
        const std::optional<TAgentMessage> message = Next();
        if (message && std::holds_alternative<AgentMessage::StatusReply>(*message))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "a message of type " << (message ? int(message->index()) : -1) << " came first";
    }

    // The descriptor that came with the last Attached.
    TFd TakeLent() { return std::move(lent_); }

private:
    TFd socket_;
    std::string in_;
    TFd lent_;
};
