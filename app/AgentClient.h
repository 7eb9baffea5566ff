#pragma once
// A program of the user as a client of the user's agent, which owns the
// device's lines and lends them: the agent's socket is found (and the agent
// started when nothing listens there), the line is had from it with its
// first turn (Attach), and each call on the device takes its turn on the
// line (Turn, EndTurn). The bytes never cross the agent's socket: the line's
// descriptor is lent, and this program's connection talks to the device on
// it. While a turn is not granted the face hears whose work it waits for,
// and its host keeps being served.

#include "app/AgentProtocol.h"
#include "app/LineTurns.h"
#include "link/LineSource.h"
#include "platform/Fd.h"
#include "platform/ReplacingFile.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class THost;

// What a program says when the agent is gone under it.
inline constexpr char kAgentEnded[] = "The Linkbench agent has ended; the next command starts it again";

// Whether the faces reach the device through the agent: not when
// LINKBENCH_AGENT is "off", "0" or "no" (tests of the faces, machines
// without a runtime folder).
bool UseAgent();

class TAgentClient : public TLineSource, public TLineTurns, public TTempFileWatch {
public:
    // host is served (KeepPainting) while a wait for the agent lasts.
    explicit TAgentClient(THost& host);
    ~TAgentClient() override;
    TAgentClient(const TAgentClient&) = delete;
    TAgentClient& operator=(const TAgentClient&) = delete;

    // Who this program is to the others ("linkbench", "LinkbenchPc").
    std::string Program = "linkbench";
    // Whose work this is: a person's, or background work that waits behind it.
    TTurnPriority Priority = TTurnPriority::Person;
    // True when the face wants a wait ended (Ctrl+C, a Cancel button).
    std::function<bool()> Cancelled;
    // "waiting: the device is copying for LinkbenchPc", once per change.
    std::function<void(const std::string& text)> OnWaiting;
    // What another program changed on the line this one is attached to,
    // told from ServeEvents.
    std::function<void(const TDeviceChanges& changes)> OnChanged;

    // The agent's socket, readable when the agent has said something unasked
    // (for a face's notifier); -1 while there is no connection.
    int EventFd() const { return socket_.Get(); }
    // Takes in what the agent said unasked, without waiting: OnChanged hears
    // the changes of others.
    void ServeEvents();

    // The line's source.
    TFd OpenSerial(const std::string& path) override;
    TFd ConnectTcp(const std::string& host, int port, int timeoutMs) override;
    void Closed(bool broken) override;

    // The turns.
    TTurnGrant BeginTurn(TDeviceActivity activity) override;
    void EndTurn(const TDeviceChanges& changes) override;
    bool OthersWaiting() override;

    // The temporary files of this program's copies, which the agent removes
    // should this program die before they are gone.
    void TempMade(const std::string& path) override;
    void TempGone(const std::string& path) override;

    // The program started when nothing listens at the agent's socket:
    // $LINKBENCH_AGENT_PROGRAM, else linkbench beside the running program,
    // else the build tree's, else linkbench on the PATH.
    static std::string AgentProgram();

private:
    // Connected to the agent and greeted, starting the agent if need be;
    // raises TDeviceError (CannotOpen) with the reason.
    void Connect();
    void ConnectOnce();
    // The line at place, with its first turn; the descriptor, or an invalid
    // one with errno set (text: the agent's own words, when it has some).
    TFd Attach(TLineKind kind, const std::string& place, std::string& text);
    void Send(const TAgentMessage& message);
    // Waits for the message answers picks, serving the host, telling the
    // waits and taking in what comes unasked; none when the face cancels.
    // The agent gone: raises LineLost.
    std::optional<TAgentMessage> Await(const std::function<bool(const TAgentMessage&)>& answers);
    // The next message, within timeoutMs (-1: without limit); none when
    // nothing whole came in time. The agent gone: raises LineLost.
    std::optional<TAgentMessage> Receive(int timeoutMs);
    // Takes in whatever came unasked, without waiting. The agent gone:
    // raises LineLost.
    void TakeUnasked();
    // Whatever came unasked, outside a wait.
    void Unasked(const TAgentMessage& message);
    [[noreturn]] void Lost(const std::string& text = kAgentEnded);
    void Disconnect();
    // What a grant no call used says of the others, kept for the next one.
    void Carry(const TTurnGrant& grant);
    TTurnGrant WithCarried(TTurnGrant grant);

    THost& host_;
    TFd socket_;
    std::mutex sending_; // temporary files are told from the copies' workers
    std::string received_;
    TFd lent_;                               // a descriptor received with a frame, until its Attached
    bool attached_ = false;                  // a line is lent
    bool holding_ = false;                   // its turn is this program's
    bool wanted_ = false;                    // another program waits for the line
    bool lineClosed_ = false;                // the connection closed the line in its turn
    bool broken_ = false;                    // ... out of step
    bool agentGone_ = false;                 // the agent ended while a line was lent
    bool grantOwed_ = false;                 // a cancelled wait's grant is still to come
    bool attachOwed_ = false;                // a cancelled attach's line is still to come
    std::optional<TDeviceActivity> opening_; // a turn begun before the line is lent
    TTurnGrant carried_;                     // what a grant no call used said of the others
    std::string waiting_;                    // the last waiting text told
    std::vector<TDeviceChanges> changed_;    // Changed, for ServeEvents
};
