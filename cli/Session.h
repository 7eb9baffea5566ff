#pragma once
// One run of linkbench: the console host on stderr and the device session,
// opened on first use as the options say, on a line the user's agent lends
// (unless LINKBENCH_AGENT is off), so other programs use the device too.

#include "app/AgentClient.h"
#include "app/DeviceSession.h"
#include "app/FileService.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleHost.h"
#include "cli/Failure.h"

#include <memory>
#include <string>

// The connection the options ask for: -H's address, -p's port or "auto".
TConnectRequest ConnectRequestOf(const TRequest& request);

class TSession {
public:
    explicit TSession(const TRequest& request);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    TConsoleHost& Host() { return host_; }
    // Shows a failure as it happens, where the run goes on: "linkbench: ",
    // the batch line it belongs to, and text.
    void ShowProblem(const std::string& text) { host_.ShowError("linkbench: " + Where + text); }
    // "line N: " while a batch runs a line; empty otherwise.
    std::string Where;
    // The open session; raises with the reason when it cannot be opened.
    TDeviceSession& Device();
    // The device's files over the open connection. One service serves the
    // whole run, so a batch lists each folder once; a new connection starts
    // it afresh.
    TFileService& Files() { return Device().Files(); }
    // Whatever may have changed the device's files (a key typed on it, an
    // upgrade, a failure outside the service) makes its listings unknown.
    void ForgetListings() { device_.Files().Forget(); }
    // The session as it stands, not opened by asking.
    const TDeviceSession& Connection() const { return device_; }

private:
    const TRequest& request_;
    TConsoleHost host_;
    std::unique_ptr<TAgentClient> agent_; // null: the line is this run's alone
    TDeviceSession device_;
    bool opened_ = false;
};
