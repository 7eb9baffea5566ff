#pragma once
// What the device keeps between connections, shared by the serial line and
// the TCP server: its files and current directory, its mode, its fault
// knobs, and the record of what it was sent, which tests read.

#include "sim/DeviceFiles.h"
#include "sim/SimFaults.h"
#include "sim/SimOptions.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct TSimKey {
    std::uint32_t charCode = 0;
    std::uint32_t keyData = 0;
    bool operator==(const TSimKey&) const = default;
};

namespace sim {

class TDeviceState {
public:
    explicit TDeviceState(TSimOptions options);

    const TSimOptions& Options() const { return options_; }
    TSimFaults& Faults() { return faults_; }
    // Only under CommandLock.
    TDeviceFiles& Files() { return files_; }
    // Held while one command runs: the device serves one at a time.
    std::unique_lock<std::mutex> CommandLock() { return std::unique_lock(commandMutex_); }
    // Empty when no image was given to compare with.
    const std::optional<std::string>& ExpectedImage() const { return expectedImage_; }

    bool UpgradeMode() const { return upgradeMode_; }
    void SetUpgradeMode(bool on) { upgradeMode_ = on; }
    bool Killed() const { return killed_; }

    // Recording.
    void Log(const std::string& entry);
    void RecordKey(const TSimKey& key);
    void RecordLegacyCommand(const std::string& text);
    void RecordCurrentDir();
    void RecordKill();
    void RecordImage(const std::string& image, bool matches);
    void RecordReboot();

    // Observations.
    std::vector<std::string> CommandLog() const;
    std::vector<TSimKey> Keys() const;
    std::vector<std::string> LegacyCommands() const;
    std::string CurrentDir() const;
    std::string ReceivedImage() const;
    int ImagesReceived() const;
    bool ImageMatches() const;
    int Reboots() const;

private:
    TSimOptions options_;
    TSimFaults faults_;
    TDeviceFiles files_;
    std::optional<std::string> expectedImage_;
    std::mutex commandMutex_;
    std::atomic<bool> upgradeMode_;
    std::atomic<bool> killed_{false};

    mutable std::mutex recordMutex_;
    std::vector<std::string> log_;
    std::vector<TSimKey> keys_;
    std::vector<std::string> legacyCommands_;
    std::string currentDir_ = "\\";
    std::string image_;
    int imagesReceived_ = 0;
    bool imageMatches_ = false;
    int reboots_ = 0;
};

} // namespace sim
