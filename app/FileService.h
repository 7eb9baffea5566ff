#pragma once
// The device's files as a user works on them: list a directory, copy a file
// either way, delete files and rename one, fetch the screen. Each call looks
// up what it names before it changes anything, so a mistyped name changes
// nothing and fails with a text that says what was wrong (the device's own
// refusal would not). Every call talks to the device on the calling thread,
// returns data and raises TError.
//
// A service keeps the listings it has made and where it left the device's
// current directory, so that the calls of one run (or one batch) ask the
// device only what they have not seen yet. What a call changes it forgets;
// a failure forgets everything, as does Forget, which a new connection needs.

#include "app/DeviceListings.h"
#include "link/TesselObject.h"
#include "platform/ReplacingFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TXModemServer;

// A file or folder of the device as a command names it: its directory and
// its name as the device lists it (which may hold anything but a NUL).
struct TDeviceItem {
    std::string Directory; // normalised, "\" for the root
    std::string Name;
    std::int64_t Size = 0;
    bool IsDirectory = false;
    std::string Path() const;
};

struct TPutOptions {
    // The device names, one a local file; empty: each file's own name.
    std::vector<std::string> Names;
    // Files the device has already are left alone and told to OnSkipped.
    bool SkipExisting = false;
    std::function<void(const std::string& devicePath)> OnSkipped;
};

class TFileService {
public:
    explicit TFileService(TXModemServer& device) : device_(device) { }

    // The entries of directory, in the device's order, as last listed in
    // this service's run.
    [[nodiscard]] TItemList List(const std::string& directory);

    // Copies the device file devicePath to the local file target. The copy
    // takes target's place only when it arrived whole (in Tessel mode: with
    // the listed size); onTempName learns the temporary name it is written to.
    void Get(const std::string& devicePath, const std::string& target,
             const TTempNameFn& onTempName = nullptr);

    // What a device path names: a file or folder, or with * or ? in its last
    // part every entry of the listing that matches, in the device's order.
    // Raises when nothing is there or nothing matches.
    [[nodiscard]] std::vector<TDeviceItem> Resolve(const std::string& devicePath);

    // Copies one listed device file to target, as Get does.
    void GetItem(const TDeviceItem& item, const std::string& target, const TTempNameFn& onTempName = nullptr);

    // Copies local files into the device directory under their own names (or
    // those the options give), in order. Every file is checked first
    // (readable, a name the device can hold, not twice the same name, not a
    // directory's name there), so a bad one sends none. Over TCP/IP, where
    // the device acknowledges nothing, the directory is listed afterwards and
    // each file must be there with its size: stored, not merely sent.
    void Put(const std::vector<std::string>& localPaths, const std::string& directory,
             const TPutOptions& options = {});
    // The local checks of Put alone, which need no device: the names the
    // files go to the device under.
    [[nodiscard]] static std::vector<std::string> SendableNames(const std::vector<std::string>& localPaths);

    // Deletes device files; each is looked up first, and a file named twice
    // is deleted once. A name the device lacks raises before anything is
    // deleted, or with skipMissing is left out and returned. Over TCP/IP the
    // listing afterwards must show every file gone.
    std::vector<std::string> Remove(const std::vector<std::string>& devicePaths, bool skipMissing = false);

    // Renames a device file within its directory; newName must be a plain
    // name that is not taken there. Over TCP/IP the listing afterwards must
    // show the change.
    void Move(const std::string& devicePath, const std::string& newName);

    // Fetches the screen picture into target, as Get does a file.
    void CaptureScreen(const std::string& target, const TTempNameFn& onTempName = nullptr);

    // Forgets every listing kept and where the current directory is: for a
    // new connection, or when something else may have changed the device.
    void Forget();
    // Forgets the listing of directory and of every folder below it, so the
    // next call that needs one asks the device again: for a caller that
    // keeps listings for a while only (the mount).
    void Forget(const std::string& directory);

private:
    // The listing of a normalised folder: kept, or listed once the folder is
    // known to be there (see the .cpp); direct allows a listing straight
    // away where the device refuses a missing folder aloud.
    const TItemList& Listing(const std::string& folder, bool direct = true);
    // Lists folder on the device, whatever is kept, and keeps the answer.
    const TItemList& Fetch(const std::string& folder);
    // Makes folder the device's current directory, known to be there first.
    void Enter(const std::string& folder);
    // Runs a call; a failure forgets everything, since the device's state is
    // no longer known.
    template <typename Call>
    decltype(auto) Guarded(Call&& call);

    // Raises the transfer's own error when it did not complete.
    void CheckTransfer(bool completed) const;
    // Over TCP/IP: raises when the device closed the connection during a
    // command's pause, so what it was asked to do cannot be taken as done.
    void CheckStillConnected(const std::string& what) const;

    TXModemServer& device_;
    TDeviceListings listings_;
    // The device's current directory as this service left it; empty: unknown.
    std::string current_;
};
