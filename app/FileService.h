#pragma once
// The device as every interface works on it: list a directory, copy files
// either way, delete files and rename one, fetch the screen, type keys, stop
// the device's server and upgrade its ROM. The window, the command line and
// the mount are faces on this one service: its checks and its texts are
// theirs. Each call looks up what it names before it changes anything, so a
// mistyped name changes nothing and fails with a text that says what was
// wrong (the device's own refusal would not). Every call talks to the device
// on the calling thread, returns data and raises TError.
//
// A service keeps the listings it has made and where it left the device's
// current directory, so that the calls of one run (or one batch) ask the
// device only what they have not seen yet. What a call changes it forgets;
// a failure forgets everything, as does Forget, which a new connection needs.
//
// On a line shared with the user's other programs (SetTurns) each call takes
// a turn, and a batch lets a waiting program in between two of its files;
// what another program did meanwhile is forgotten here: where the device's
// current directory is, and the listings of the folders it changed.

#include "app/BatchProgress.h"
#include "app/DeviceError.h"
#include "app/DeviceListings.h"
#include "app/DeviceNotice.h"
#include "app/LineTurns.h"
#include "link/LocalFile.h"
#include "platform/Error.h"
#include "platform/ReplacingFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TJobObserver;
class TTransferJob;
class TXModemServer;

// Raises when a ROM upgrade file cannot be read or is empty: found out before
// the boot loader erases the device's system, which it does before it reads
// the file.
void CheckRomFile(const std::string& path);

// What the window says once the upgrade dialogue has ended well.
inline constexpr char kUpgradeFinished[] = "Upgrade finished: the device has restarted";

// A file or folder of the device as a command names it: its directory and
// its name as the device lists it (which may hold anything but a NUL).
struct TDeviceItem {
    std::string Directory; // normalised, "\" for the root
    std::string Name;
    std::int64_t Size = 0;
    bool IsDirectory = false;
    std::string Path() const;
};

// What a call over several files does when one of them fails: stop there
// (with a TBatchError naming it) or go on with the next, telling the failure.
enum class TOnFailure { Stop, GoOn };

struct TBatchPolicy {
    TOnFailure OnFailure = TOnFailure::Stop;
    // Files the target has already (the device's for a put, the local ones
    // for a get) are left alone and told, not counted in the job.
    bool SkipExisting = false;
};

struct TPutOptions {
    // The device names, one a local file; empty: each file's own name.
    std::vector<std::string> Names;
    TBatchPolicy Policy;
    std::function<void(const std::string& devicePath)> OnSkipped;
    // Hears each file that went, by its device path.
    std::function<void(const std::string& devicePath)> OnSent;
    // With TOnFailure::GoOn: a file that failed, by its device path, and why.
    std::function<void(const std::string& devicePath, const std::string& cause)> OnFailed;
};

struct TGetOptions {
    TBatchPolicy Policy;
    // Each file's temporary name (see TReceiveTarget).
    TTempNameFn OnTempName;
    // Hear each file (by its index) that arrived, was left alone as there
    // already, or failed (with TOnFailure::GoOn, and why).
    std::function<void(std::size_t index)> OnArrived;
    std::function<void(std::size_t index)> OnSkipped;
    std::function<void(std::size_t index, const std::string& cause)> OnFailed;
    // Puts a copy in its target: calls receive(path) with the path that
    // receives the copy whole. Unset: the target itself.
    std::function<void(const std::string& target, const std::string& name,
                       const std::function<void(const std::string& path)>& receive)>
        Deliver;
};

// A device folder and the folders below it as a copy into a local folder
// recreates them, found by listing the whole tree before anything is copied.
struct TDeviceTree {
    std::string Directory;            // the device folder copied
    std::vector<std::string> Folders; // local folders to make, each after its parent
    std::vector<TDeviceItem> Files;
    std::vector<std::string> Targets; // the local path of each file
    // Entries whose name no local file or folder can have: left out, with
    // everything below them.
    std::vector<TDeviceItem> Refused;
};

// Local files and folders sent into a device folder: each local folder's
// files go into the device folder of the same name, its subfolders likewise.
struct TLocalTree {
    struct TGroup {
        std::string Directory; // normalised device folder
        std::vector<TLocalFile> Files;
    };
    std::vector<TGroup> Groups; // in the order they are sent
    std::size_t FileCount() const;
};

// The device cannot create folders: a folder sent needs its match there.
class TMissingFolders : public TError {
public:
    explicit TMissingFolders(std::vector<std::string> folders);
    std::vector<std::string> Folders; // device paths, in order
};

struct TServiceOptions {
    // Every call that works in a directory changes to it first, whatever the
    // service believes is current: the window's order of commands.
    bool ChangeDirFirst = false;
};

class TFileService {
public:
    explicit TFileService(TXModemServer& device, TServiceOptions options = {})
        : device_(device), options_(options)
    {
    }

    // The entries of directory, in the device's order, as last listed in
    // this service's run: the kept listing itself, shared.
    [[nodiscard]] TSharedListing List(const std::string& directory);
    // Lists directory on the device again, whatever is kept; the folders
    // below keep theirs. One listed before is known to be there, so it costs
    // the change of directory and the list command alone: for a caller that
    // believes each listing for a while (the mount).
    [[nodiscard]] TSharedListing ListAgain(const std::string& directory);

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

    // Copies listed files of the device directory to their targets, in
    // order, as GetItem does, stopping at the first that fails with a
    // TBatchError that names it (a cancel raises TBatchCancelled); onArrived
    // hears each file that arrived. Enters directory first, even when items
    // is empty (with ChangeDirFirst that sends the change of directory
    // alone). Several files are one job (TTransferJob, shown by the
    // service's job observer), or part of the job that runs already
    // (AsOneJob); its counts are those a TBatchError or TBatchCancelled says.
    void GetFiles(const std::string& directory, const std::vector<TDeviceItem>& items,
                  const std::vector<std::string>& targets,
                  const std::function<void(std::size_t index)>& onArrived = nullptr);
    // The same, as the policy says; the items may lie in several folders.
    void GetFiles(const std::string& directory, const std::vector<TDeviceItem>& items,
                  const std::vector<std::string>& targets, const TGetOptions& options);

    // The files and folders of the device folder (the root for "\\") and of
    // every folder below it, with the local paths they take in localFolder:
    // the folder itself under its own name there (the root's files straight
    // in localFolder).
    [[nodiscard]] TDeviceTree ListTree(const TDeviceItem& folder, const std::string& localFolder);
    // Makes the tree's local folders, then copies its files as GetFiles does.
    void GetTree(const TDeviceTree& tree, const std::function<void(std::size_t index)>& onArrived = nullptr);

    // Where local files and folders go when sent into directory: files
    // there, a folder's files into the device folder of its name, and so on
    // down. Checks every local file as Put does and that every device folder
    // is there (TMissingFolders naming those that are not), and sends
    // nothing.
    [[nodiscard]] TLocalTree PlanPut(const std::vector<std::string>& localPaths,
                                     const std::string& directory);
    // Sends a planned tree, folder by folder, as Put does, as one job; a file
    // that fails raises a TBatchError, a cancel TBatchCancelled, counting the
    // files of every folder.
    void PutTree(const TLocalTree& tree);

    // Copies local files into the device directory under their own names (or
    // those the options give), in order. Every file is checked first
    // (readable, a name the device can hold, not twice the same name, not a
    // directory's name there), so a bad one sends none. Over TCP/IP, where
    // the device acknowledges nothing, each file must be stored under the
    // name the device stores it by (StoredName), not merely sent: a few small
    // files are read back and must hold the bytes sent (the directory's kept
    // listing then gains them), more are looked for with their sizes in the
    // directory's listing afterwards. A file that fails
    // raises a TBatchError naming it, a cancel TBatchCancelled. Several files
    // are one job, as with GetFiles.
    void Put(const std::vector<std::string>& localPaths, const std::string& directory,
             const TPutOptions& options = {});
    // The same for local files examined by SendableFiles (or PlanPut): each
    // is sent with the size it had then.
    void Put(const std::vector<TLocalFile>& files, const std::string& directory,
             const TPutOptions& options = {});
    // The local checks of Put alone, which need no device: each file examined
    // once (readable, a name the device can hold, not twice the same name,
    // within the 4 GiB the device's put command can announce).
    [[nodiscard]] static std::vector<TLocalFile> SendableFiles(const std::vector<std::string>& localPaths);
    // The names the files go to the device under, after the same checks.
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

    // Types one character on the device; forgets every listing, since a key
    // may change the device's files.
    void SendKey(std::uint32_t code);
    // Stops the device's server, and tells so through OnNotice.
    void Kill();

    // Where the service tells what the device did on its own.
    TNoticeFn OnNotice;

    // Raises when the connection cannot carry a ROM upgrade (TCP/IP, or a
    // transfer running): asked before the user is asked to go ahead.
    void CheckCanUpgrade() const;
    // Checks the ROM file and the connection, then runs the boot loader's
    // dialogue; raises what stopped it (TCancelled for the user's cancel).
    // Nothing is sent when a check fails.
    void Upgrade(const std::string& romFile);

    // Where the calls take their turns on a line shared with other programs;
    // null (the default): the line is this program's alone. It must outlive
    // the service's calls.
    void SetTurns(TLineTurns* turns) { turns_ = turns; }
    // Runs calls as one turn of activity: the service's calls inside take
    // none of their own (the session's look at the line, the line doctor).
    void InTurn(TDeviceActivity activity, const std::function<void()>& calls);

    // Who shows this service's jobs (see app/TransferJob.h); null: nobody.
    void SetJobObserver(TJobObserver* observer) { observer_ = observer; }
    // Runs calls as one job of info's files and bytes, which must cover
    // those of the calls inside: their files count in it, one display and
    // one Cancel for them all. Inside a job already, calls is part of it.
    void AsOneJob(const TJobInfo& info, const std::function<void()>& calls);

    // Forgets every listing kept and where the current directory is: for a
    // new connection, or when something else may have changed the device.
    void Forget();
    // Forgets the listing of directory and of every folder below it, so the
    // next call that needs one asks the device again: for a caller that
    // keeps listings for a while only (the mount).
    void Forget(const std::string& directory);

private:
    class TJobScope;
    class TTurnScope;

    // The turn a call runs in: taken, told what the others did, given back
    // with what this program changed (which is forgotten here then).
    void BeginTurn(TDeviceActivity activity);
    void EndTurn() noexcept;
    // Between two files of a batch (done of total): a program waiting for
    // the line gets it before the next file. A wait cancelled raises
    // TBatchCancelled with the counts.
    void BetweenFiles(std::size_t done, std::size_t total, const char* action);
    // What this turn changes on the device: a folder's files, or anything.
    void Changed(const std::string& folder);
    void ChangedEverything();

    // The listing of a normalised folder: kept, or listed once the folder is
    // known to be there (see the .cpp); direct allows a listing straight
    // away where the device refuses a missing folder aloud.
    const TDeviceListing& Listing(const std::string& folder, bool direct = true);
    // Raises unless folder's parent's listing (kept, or listed on the way
    // from the root) shows it as a folder.
    void CheckListed(const std::string& folder);
    // Lists folder on the device, whatever is kept, and keeps the answer.
    const TDeviceListing& Fetch(const std::string& folder);
    // Makes folder the device's current directory, known to be there first.
    void Enter(const std::string& folder);
    // Runs a call; a failure forgets everything, since the device's state is
    // no longer known.
    template <typename Call>
    decltype(auto) Guarded(Call&& call);

    // Raises the transfer's own error when it did not complete.
    void CheckTransfer(bool completed) const;
    // On a shared line: raises for a copy's target inside a linkbench mount,
    // before any turn. That mount sends what it is given on the line, which
    // this program would hold while it waits. (A put's sources in a mount
    // are read out first instead: MountedSources.)
    void RefuseMountedTargets(const std::vector<std::string>& targets) const;
    // The same for the sources of a plan, which looks at the local files in
    // its listing turn (Put reads a mount's files out first instead).
    void RefuseMountedSources(const std::vector<std::string>& localPaths) const;
    // Over TCP/IP: raises when the device closed the connection during a
    // command's pause, so what it was asked to do cannot be taken as done.
    void CheckStillConnected(const std::string& what) const;
    // Over TCP/IP: reads the file just put at devicePath back and raises
    // unless it is the local file's bytes, all of them.
    void ReadBack(const std::string& devicePath, const TLocalFile& file);
    // Keeps folder's listing as before with the files sent, each under its
    // name, now stored: for a put confirmed without listing the folder.
    void KeepStored(const std::string& folder, const TDeviceListing& before,
                    const std::vector<std::string>& names, const std::vector<TLocalFile>& files,
                    const std::vector<std::size_t>& sent);

    TXModemServer& device_;
    TServiceOptions options_;
    TDeviceListings listings_;
    // The device's current directory as this service left it; empty: unknown.
    std::string current_;
    // The current directory was set during the running call.
    bool enteredInCall_ = false;
    int depth_ = 0; // nested Guarded calls
    TJobObserver* observer_ = nullptr;
    TTransferJob* job_ = nullptr; // the job that runs; null: none
    TLineTurns* turns_ = nullptr;
    int turnDepth_ = 0;        // nested calls in the running turn
    bool holdingTurn_ = false; // the line is this program's now
    // Turns granted with changes other programs made: a put that saw none
    // while it ran keeps the listing it began with, with its files.
    std::size_t othersChanges_ = 0;
    TDeviceActivity turnActivity_ = TDeviceActivity::Listing;
    TDeviceChanges turnChanges_; // what the running turn changed
};
