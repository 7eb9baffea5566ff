#pragma once
// One run of linkbench: the console host on stderr and the device connection,
// opened on first use as the options say.

#include "app/FileService.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleHost.h"
#include "cli/Failure.h"
#include "link/XModemServer.h"

#include <string>

class TSession {
public:
    explicit TSession(const TRequest& request);

    TConsoleHost& Host() { return host_; }
    // Shows a failure as it happens, where the run goes on: "linkbench: ",
    // the batch line it belongs to, and text.
    void ShowProblem(const std::string& text) { host_.ShowError("linkbench: " + Where + text); }
    // "line N: " while a batch runs a line; empty otherwise.
    std::string Where;
    // The open connection; raises with the reason when it cannot be opened.
    TXModemServer& Device();
    // The device's files over the open connection. One service serves the
    // whole run, so a batch lists each folder once; a new connection starts
    // it afresh.
    TFileService& Files();
    // Whatever may have changed the device's files (a key typed on it, an
    // upgrade, a failure outside the service) makes its listings unknown.
    void ForgetListings() { files_.Forget(); }
    // The connection as it stands, not opened by asking.
    const TXModemServer& Connection() const { return device_; }

private:
    void Open();
    // Why the connection could not be opened, as the user reads it.
    THintedError OpenFailure() const;
    void Logged(const std::string& text);

    const TRequest& request_;
    TConsoleHost host_;
    TXModemServer device_;
    TFileService files_{device_};
    bool opened_ = false;
};
