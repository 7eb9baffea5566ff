/*
 * Holds the state both serving threads work on and hands out copies of the record. commandMutex_
 * covers a whole command and with it files_, while recordMutex_ is held only briefly around the
 * recorded values, so reading them need not wait for a running command. upgradeMode_ and killed_
 * are atomics and need neither lock.
 */
#include "sim/DeviceState.h"

#include "platform/Utils.h"

namespace sim {

namespace {

// The log is for looking back at recent commands; a long benchmark must not
// grow it without end.
constexpr std::size_t kLogLimit = 10000;

} // namespace

// options_ is declared first and so initialized first; files_ and upgradeMode_ read it, not the
// moved-from parameter.
TDeviceState::TDeviceState(TSimOptions options)
    : options_(std::move(options)), files_(options_.root), upgradeMode_(options_.upgradeMode)
{
    if (!options_.expectedImage.empty())
        expectedImage_ = LoadFileToString(options_.expectedImage);
}

void TDeviceState::Log(const std::string& entry)
{
    {
        std::lock_guard lock(recordMutex_);
        // Dropping half at once keeps the costly erase rare: at 10000 entries the oldest 5000 go,
        // and the new one makes 5001.
        if (log_.size() >= kLogLimit)
            log_.erase(log_.begin(), log_.begin() + kLogLimit / 2);
        log_.push_back(entry);
    }
    // Called after the lock is released, so the callback may call CommandLog without a deadlock.
    if (options_.onLog)
        options_.onLog(entry);
}

void TDeviceState::RecordKey(const TSimKey& key)
{
    std::lock_guard lock(recordMutex_);
    keys_.push_back(key);
}

void TDeviceState::RecordLegacyCommand(const std::string& text)
{
    std::lock_guard lock(recordMutex_);
    legacyCommands_.push_back(text);
}

void TDeviceState::RecordCurrentDir()
{
    // Reads files_, so the caller must hold CommandLock. The copy lets CurrentDir answer without
    // touching files_.
    const std::string path = files_.CurrentPath();
    std::lock_guard lock(recordMutex_);
    currentDir_ = path;
}

void TDeviceState::RecordKill()
{
    killed_ = true;
}

void TDeviceState::RecordImage(const std::string& image, bool matches)
{
    std::lock_guard lock(recordMutex_);
    image_ = image;
    imageMatches_ = matches;
    ++imagesReceived_;
}

void TDeviceState::RecordReboot()
{
    std::lock_guard lock(recordMutex_);
    ++reboots_;
}

std::vector<std::string> TDeviceState::CommandLog() const
{
    std::lock_guard lock(recordMutex_);
    return log_;
}

std::vector<TSimKey> TDeviceState::Keys() const
{
    std::lock_guard lock(recordMutex_);
    return keys_;
}

std::vector<std::string> TDeviceState::LegacyCommands() const
{
    std::lock_guard lock(recordMutex_);
    return legacyCommands_;
}

std::string TDeviceState::CurrentDir() const
{
    std::lock_guard lock(recordMutex_);
    return currentDir_;
}

std::string TDeviceState::ReceivedImage() const
{
    std::lock_guard lock(recordMutex_);
    return image_;
}

int TDeviceState::ImagesReceived() const
{
    std::lock_guard lock(recordMutex_);
    return imagesReceived_;
}

bool TDeviceState::ImageMatches() const
{
    std::lock_guard lock(recordMutex_);
    return imageMatches_;
}

int TDeviceState::Reboots() const
{
    std::lock_guard lock(recordMutex_);
    return reboots_;
}

} // namespace sim
