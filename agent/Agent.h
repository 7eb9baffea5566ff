#pragma once
// The user's agent: one process that owns every open device line and lends
// it to the user's programs one turn at a time. One thread, one poll loop
// over the listening socket, the programs' connections, the lines being
// connected and the lines being drained (a host's name alone is looked up on
// a short thread of its own); the programs talk to the device themselves on
// the lent descriptor and the agent only says whose turn it is
// (app/AgentProtocol.h).

#include "platform/Error.h"
#include "platform/Fd.h"

#include <functional>
#include <memory>
#include <string>

// Another agent of the user's runs already (its lock is held).
class TAgentRunning : public TError {
public:
    using TError::TError;
};

struct TAgentOptions {
    // The agent's folder (app/AgentFolder), made and checked already.
    std::string Folder;
    // A listening socket handed over (systemd's socket activation); invalid:
    // the agent listens at the folder's socket itself.
    TFd Listening;
    // Ends once no program has been connected this long; 0: never.
    int IdleSeconds = 60;
    // After a program died in its turn on a serial line: how long the line
    // must be quiet, and the most the drain may take.
    int QuietMs = 4000;
    int DrainLimitMs = 30000;
    // How long a connect to a device's address may take (each address).
    int ConnectMs = 5000;
    // One line of what happens (a program refused, a line opened or lost).
    std::function<void(const std::string&)> Log;
};

class TAgent {
public:
    // Takes the user's agent lock (TAgentRunning when another agent holds
    // it), listens and writes the pid file; raises TError.
    explicit TAgent(TAgentOptions options);
    // Closes the lines, removes the socket (when it made it) and the pid file.
    ~TAgent();
    TAgent(const TAgent&) = delete;
    TAgent& operator=(const TAgent&) = delete;

    // Serves until Stop or the idle time has passed.
    void Run();
    // Ends Run soon. Async-signal-safe, and safe from any thread.
    void Stop() noexcept;

    const std::string& SocketPath() const;

private:
    class TServer;
    std::unique_ptr<TServer> server_;
    int wake_ = -1; // the server's eventfd, written by Stop
};
