#pragma once
// tessel-sim: the Orvane Tessel handheld played for demos and tests. It
// serves a folder as the device's file system over a pseudo-terminal (the
// serial line) and over TCP on a loopback address, answers the program's
// command protocol in Tessel or legacy mode, or plays the boot loader in
// upgrade mode, and misbehaves on demand through its fault knobs.
//
// The device serves one command at a time; its state (current directory,
// mode, faults) outlives connections. Everything the device was sent is
// recorded for tests to read from any thread.

#include "platform/Fd.h"
#include "sim/DeviceState.h"
#include "sim/SimFaults.h"
#include "sim/SimOptions.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sim {
class TListener;
class TPty;
class TSymlink;
} // namespace sim

class TDeviceSim {
public:
    // Raises TError when the root folder or the expected image cannot be read.
    explicit TDeviceSim(TSimOptions options);
    ~TDeviceSim(); // stops everything
    TDeviceSim(const TDeviceSim&) = delete;
    TDeviceSim& operator=(const TDeviceSim&) = delete;

    // Creates the pseudo-terminal and serves it on a thread of its own;
    // returns the path the program opens, and links linkPath to it if given.
    std::string StartPty(const std::string& linkPath = "");
    // Listens on a loopback address (port 0: any free port) and serves one
    // client at a time on a thread; returns the port.
    int StartTcp(const std::string& address = "127.0.0.1", int port = 0);
    void Stop();

    TSimFaults& Faults() { return device_->Faults(); }

    // Observations.
    std::vector<std::string> CommandLog() const { return device_->CommandLog(); }
    std::vector<TSimKey> Keys() const { return device_->Keys(); }
    bool Killed() const { return device_->Killed(); }
    std::vector<std::string> LegacyCommands() const { return device_->LegacyCommands(); }
    std::string CurrentDir() const { return device_->CurrentDir(); }
    // The last image the boot loader received (compressed: decoded; plain:
    // with the filler of its last block) and whether it is the expected one.
    std::string ReceivedImage() const { return device_->ReceivedImage(); }
    bool ImageMatches() const { return device_->ImageMatches(); }
    int ImagesReceived() const { return device_->ImagesReceived(); }
    int Reboots() const { return device_->Reboots(); }
    bool UpgradeMode() const { return device_->UpgradeMode(); }
    void SetUpgradeMode(bool on) { device_->SetUpgradeMode(on); }

    // Polls condition until it holds or timeoutMs has passed; its result.
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs) const;

private:
    void ServePty();
    void ServeTcp();

    std::unique_ptr<sim::TDeviceState> device_;
    TFd stop_;
    std::unique_ptr<sim::TPty> pty_;
    std::unique_ptr<sim::TSymlink> link_;
    std::unique_ptr<sim::TListener> listener_;
    std::thread ptyThread_;
    std::thread tcpThread_;
};
