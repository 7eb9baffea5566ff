#pragma once
// The device's files as a user works on them: list a directory from the root
// down, copy a file either way, delete files and rename one, fetch the
// screen. Each call looks up what it names before it changes anything, so a
// mistyped name changes nothing and fails with a text that says what was
// wrong (the device's own refusal would not). Every call talks to the device
// on the calling thread, returns data and raises TError.

#include "link/TesselObject.h"
#include "platform/ReplacingFile.h"

#include <string>
#include <vector>

class TXModemServer;

class TFileService {
public:
    explicit TFileService(TXModemServer& device) : device_(device) {}

    // The entries of directory, in the device's order; the directory is the
    // device's current one afterwards.
    [[nodiscard]] TItemList List(const std::string& directory);

    // Copies the device file devicePath to the local file target. The copy
    // takes target's place only when it arrived whole (in Tessel mode: with
    // the listed size); onTempName learns the temporary name it is written to.
    void Get(const std::string& devicePath, const std::string& target,
             const TTempNameFn& onTempName = nullptr);

    // Copies local files into the device directory under their own names, in
    // order. Every file is checked first (readable, a name the device can hold,
    // not twice the same name, not a directory's name there), so a bad one
    // sends none.
    void Put(const std::vector<std::string>& localPaths, const std::string& directory);
    // The local checks of Put alone, which need no device: the names the
    // files go to the device under.
    [[nodiscard]] static std::vector<std::string> SendableNames(const std::vector<std::string>& localPaths);

    // Deletes device files; each is looked up first, and a file named twice
    // is deleted once.
    void Remove(const std::vector<std::string>& devicePaths);

    // Renames a device file within its directory; newName must be a plain
    // name that is not taken there.
    void Move(const std::string& devicePath, const std::string& newName);

    // Fetches the screen picture into target, as Get does a file.
    void CaptureScreen(const std::string& target, const TTempNameFn& onTempName = nullptr);

private:
    // Raises the transfer's own error when it did not complete.
    void CheckTransfer(bool completed) const;

    TXModemServer& device_;
};
