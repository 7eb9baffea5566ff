#pragma once
// The device's files as a Linux folder: what each file-system call of the
// mount does, on the one file service. Paths are the mount's ("/", "/DIR1/a"),
// every call runs on the one thread that serves the mount (the link is
// half-duplex: one command on the line at a time), and a refusal raises
// TFsError with the errno the caller hands back. Any other failure of the
// device raises TError, which the caller logs and turns into EIO; the next
// call opens the connection again when the device had closed it.
//
// Reading: folders come from the service's listings, kept for a few seconds;
// a file is fetched into the private cache folder from its first read, and a
// read returns once the bytes it asks for are in. The copy runs on a worker
// of its own (the one exception to "one thread"): the calling thread waits
// for it before it uses the device again, and the last close of a file whose
// copy still runs cancels the copy, keeping what came as the file's head.
// Writing: a file written through the mount lives in the cache folder until
// it is flushed or closed, and is then sent with the service's checks. A new
// file under a temporary name of rsync's kind (".name.XXXXXX") is the one
// exception: rsync closes it and then renames it over its final name, so it
// is held until that rename, which sends it straight under the final name and
// returns the send's outcome; one not renamed is sent under its own name at
// the next open, create or rename of another file, or when the mount ends.
// Modes,
// owners and times cannot be kept by the device: owners are remembered for the
// mount's life, modes and times across mounts (KeptTimes).
//
// Sharing the device with the user's other programs (ShareLine), the mount is
// a client of the agent: a person's calls take their turns before the
// write-back's, and what another program changed is listed anew.

#include "app/AgentClient.h"
#include "app/DeviceSession.h"
#include "app/FileService.h"
#include "mount/KeptTimes.h"
#include "mount/MountHost.h"
#include "platform/Error.h"
#include "platform/Fd.h"
#include "platform/Thread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unordered_map>
#include <vector>

// A call refused with an errno.
class TFsError : public TError {
public:
    TFsError(int error, const std::string& text) : TError(text), Errno(error) { }
    int Errno;
};

struct TMountConfig {
    TConnectRequest Request;
    int ListingSeconds = 5;  // how long a folder's listing is believed
    std::string CacheFolder; // private (0700), the mount's own
    // Copies of files read are kept after their last close for the mount's
    // life, the least recently read dropped beyond this many bytes.
    std::int64_t KeepBytes = std::int64_t(64) << 20;
    // Where modes and times are kept across mounts (the user's data folder);
    // empty: for this mount's life only.
    std::string DataFolder;
    // Write-back: a closed file is sent once it has been quiet this long (the
    // quiet files of a folder in one batch), fsync and the mount's end send
    // at once. None: sent on close, and close() tells how it went.
    std::optional<int> WriteBackSeconds;
    // Where the sends still to come are listed (write-back); empty: nowhere.
    std::string StatusFile;
    // The line is had from the user's agent, shared with the user's other
    // programs; false: the mount's own.
    bool ShareLine = false;
};

// Who opens a file: a program of the user's, or one of the desktop's that
// only looks into files (ContentProbers), which never costs a fetch.
enum class TCaller { Program, Prober };

// Whether a device name can be shown as a Linux name: not empty, not "." or
// "..", and without "/", NUL or the device's own separator "\".
bool IsShownName(const std::string& name);

class TDeviceFs {
public:
    TDeviceFs(TMountConfig config, TMountLogFn log);
    ~TDeviceFs();
    TDeviceFs(const TDeviceFs&) = delete;
    TDeviceFs& operator=(const TDeviceFs&) = delete;

    // Opens the connection, or again after the device closed it.
    void Connect();
    TMountHost& Host() { return host_; }

    // Sharing the line: the agent's socket, to be watched while the mount
    // waits for calls (-1 when there is none, or while a copy runs, whose
    // turn reads it), and what the agent said meanwhile taken in.
    int AgentEventFd() const;
    void ServeAgent();

    struct stat Attributes(const std::string& path);
    std::vector<std::string> Entries(const std::string& path);
    // A folder's entries with their attributes, from one listing.
    struct TShownEntry {
        std::string Name;
        struct stat Attributes;
    };
    std::vector<TShownEntry> EntriesWithAttributes(const std::string& path);

    // Open files are numbered; the number is the caller's handle.
    // A prober gets only what the mount holds already, else EACCES at once.
    std::uint64_t Open(const std::string& path, int flags, TCaller caller = TCaller::Program);
    std::uint64_t Create(const std::string& path, mode_t mode);
    std::size_t Read(std::uint64_t handle, char* buffer, std::size_t size, off_t offset);
    std::size_t Write(std::uint64_t handle, const char* buffer, std::size_t size, off_t offset);
    void Truncate(const std::string& path, off_t size, std::optional<std::uint64_t> handle);
    // Sends what was written; a failure raises, so close() returns EIO. A
    // held temporary (see above) waits for its rename.
    void Flush(std::uint64_t handle);
    // Sends what was written, held or not: fsync.
    void Sync(std::uint64_t handle);
    void Release(std::uint64_t handle);

    void Unlink(const std::string& path);
    void Rename(const std::string& from, const std::string& to, unsigned flags);
    [[noreturn]] void MakeDirectory(const std::string& path);
    [[noreturn]] void RemoveDirectory(const std::string& path);
    void ChangeMode(const std::string& path, mode_t mode);
    void ChangeOwner(const std::string& path, uid_t uid, gid_t gid);
    void SetTimes(const std::string& path, const timespec times[2]);
    // Write-back: sends the files quiet long enough (or all, at the mount's
    // end), the quiet ones of a folder as one batch; a failed one is logged
    // and tried again after another quiet while. Returns how many still wait.
    std::size_t SendQuiet(bool all = false);
    // Write-back: keeps the copies of files that could not be sent at the
    // mount's end in folder, logging each.
    void KeepUnsent(const std::string& folder);
    struct statvfs FsStats() const;

private:
    // Forgets what was known on the connection before, and refuses a device
    // in upgrade mode.
    void Opened(bool keepCopies = false);
    // Opens the line for a call: the first time, or again after it was lost.
    void OpenLine(bool keepCopies);
    struct TPlace; // a mount path on the device
    struct TFound {
        bool IsDirectory = false;
        std::int64_t Size = 0;
    };
    // A folder's listing as the mount believes it, its names looked up at
    // once: a folder of thousands costs no walk through it per call.
    struct TFolder {
        std::chrono::steady_clock::time_point ListedAt;
        TSharedListing Listing;
        std::unordered_map<std::string_view, const TDeviceEntry*> ByName; // a name's first entry
        const TDeviceEntry* Entry(const std::string& name) const;
    };
    // A file written through the mount, until its last close.
    struct TWriteFile {
        std::string Folder; // its own, under the cache folder
        std::string Local;  // Folder/<device name>: the driver renames go by it
        TFd Fd;
        bool Loaded = false; // holds the device's content, or replaces it
        // Not loaded: the bytes from the start written so far, which need
        // nothing of the device's (rsync --inplace rewrites a file whole).
        std::int64_t Covered = 0;
        bool Dirty = false;    // differs from the device's
        bool OnDevice = false; // the device has the file (perhaps older)
        bool Removed = false;  // unlinked: never sent
        int Failed = 0;        // a write's errno: what is held is not the file, never sent
        int Opens = 0;
        bool Held = false; // closed, not sent: at its rename, or once quiet (write-back)
        std::chrono::steady_clock::time_point Changed; // its last write or close
        std::string Unsent;                            // write-back: why its last send failed
    };
    // A device file fetched: whole, or the head a copy cancelled on close
    // brought in; while its copy runs, Fd is the copy's (see TCopy).
    struct TCachedFile {
        std::string Local;
        TFd Fd;
        std::int64_t Size = 0;     // as listed when it was fetched
        std::int64_t Have = 0;     // the bytes from the start held
        bool Whole = false;        // the copy ended well: Have is Size
        int Failed = 0;            // why the copy ended early: the rest is not read from it
        std::uint64_t LastUse = 0; // the closes so far, at its last
        ~TCachedFile();
    };
    struct TCopy; // the copy that runs, at most one
    struct TOpenFile {
        std::string Path;
        std::shared_ptr<TWriteFile> Written; // null: opened for reading
        std::shared_ptr<TCachedFile> Cached;
        bool Detached = false; // deleted while open: served from its copy alone
        bool Prober = false;
    };
    struct TRemembered {
        std::optional<mode_t> Mode;
        std::optional<uid_t> Uid;
        std::optional<gid_t> Gid;
        std::optional<timespec> Atime;
        std::optional<timespec> Mtime;
        std::optional<std::int64_t> Size; // the file's when its times were set; none: the next one seen
    };

    // Runs call on the device: connected first, a failure logged and raised;
    // on a shared line its turns have priority.
    template <typename Call>
    decltype(auto) OnDevice(const std::string& what, Call&& call,
                            TTurnPriority priority = TTurnPriority::Person);
    // Another program changed these folders: their listings are believed no
    // more.
    void OthersChanged(const TDeviceChanges& changes);
    // The device folder's listing, believed for ListingSeconds.
    const TFolder& Listing(const std::string& folder);
    bool Believed(const std::string& folder) const;
    // What path names, through the listings from the deepest folder believed
    // down; nothing when it is not there.
    std::optional<TFound> Find(const std::string& path);
    TFound FindOrRaise(const std::string& path);
    // The attributes of path, found as it is.
    struct stat AttributesOf(const std::string& path, const TFound& found);
    // The folder a new name goes into must be there.
    void CheckFolder(const std::string& path);
    TOpenFile& OpenFile(std::uint64_t handle);
    std::uint64_t AddHandle(TOpenFile file);
    std::shared_ptr<TWriteFile> NewWriteFile(const std::string& path);
    // Fetches the device's content into a written file that has none yet,
    // beyond the bytes written from its start; none when those cover it.
    void Load(const std::string& path, TWriteFile& file);
    // The file's copy: the one kept, or one started (the calling thread goes
    // on while it runs); a kept head is fetched again when more is wanted.
    std::shared_ptr<TCachedFile> Fetch(const std::string& path, std::int64_t wanted);
    // Waits until the first `wanted` bytes of the copy are in, or it ended;
    // raises what ended it when they never came.
    void AwaitBytes(TCachedFile& file, std::int64_t wanted);
    // Waits for the copy that runs to end and keeps what it brought: the
    // whole file, or the head of one cancelled on close; what ended one
    // that failed.
    std::optional<TFsError> AwaitCopy();
    std::shared_ptr<TCachedFile> FetchWhole(const std::string& path);
    bool IsCopying(const TCachedFile& file) const;
    // Whether every byte of the copy that runs is in, or it ended.
    bool CopyArrived() const;
    // What path is while its copy runs, as listed when the copy began: told
    // without the device, which is the copy's (a close comes after the next
    // open at times, and must not wait for the whole file).
    std::optional<TFound> BeingCopied(const std::string& path) const;
    // Whether file serves the first `wanted` bytes without a new copy.
    bool Holds(const TCachedFile& file, std::int64_t wanted) const;
    void Send(const std::string& path, TWriteFile& file);
    // Sends the held temporaries under their own names, all but keep.
    void SendHeld(const std::string& keep = "");
    void WriteStatus() const;
    // Whether a close leaves the file for its rename, or the write-back, to send.
    bool Holds(const std::string& path, const TWriteFile& file) const;
    void Discard(const std::string& path, const std::shared_ptr<TWriteFile>& file);
    // A replaced file is moved aside on the device (under a name its folder
    // does not have, which is returned), put back when the rename fails, and
    // deleted when it succeeded; a failure to put back or delete is logged.
    std::string MoveAside(const std::string& path);
    void PutBack(const std::string& aside, const std::string& path);
    void DeleteAside(const std::string& aside, const std::string& path);
    // Forgets what the mount holds of a replaced path.
    void ForgetReplaced(const std::string& path);
    // Forgets what the mount holds of path: its cached copy.
    void Drop(const std::string& path);
    // Forgets the copies of folder's files that its new listing no longer
    // shows at the size they had.
    void DropChanged(const std::string& folder, const TDeviceListing& listing);
    // Drops the least recently read copies no handle uses, down to KeepBytes.
    void KeepWithinBudget();
    std::string NewLocalFolder();
    // The modes and times kept for the connected device, from earlier mounts.
    void LoadKept();
    // Writes them, now or (soon) a few seconds after the last write.
    void SaveKept(bool soon = false);
    bool IsOpen(const std::string& path) const;
    // Deletes a file that is open, keeping each handle's copy under the
    // hidden name libfuse gives it until its last close.
    void Hide(const std::string& path, const std::string& hiddenPath);
    struct stat HiddenAttributes(const std::string& hiddenPath);

    TMountConfig config_;
    TMountLogFn log_;
    TMountHost host_;
    std::unique_ptr<TAgentClient> agent_; // null: the line is the mount's own
    bool agentEnded_ = false;             // its socket closed since the last call
    TDeviceSession session_;
    TFileService& files_;
    const timespec started_;
    std::map<std::string, TFolder> folders_;
    std::map<std::string, std::shared_ptr<TWriteFile>> written_;
    std::map<std::string, std::shared_ptr<TCachedFile>> cached_;
    std::map<std::string, TRemembered> remembered_;
    std::string keptFile_; // where remembered_ is kept for the device; empty: for this mount only
    bool keptChanged_ = false;
    std::chrono::steady_clock::time_point keptSaved_;
    std::map<std::uint64_t, TOpenFile> open_;
    std::unique_ptr<TCopy> copy_;
    bool copyCancelled_ = false; // the last copy, which may have closed the line
    std::set<std::string> hiddenLogged_;
    std::set<std::string> hidden_; // the names of files deleted while open
    std::set<std::string> refusedLogged_;
    std::uint64_t closes_ = 0;
    std::uint64_t nextHandle_ = 1;
    std::uint64_t nextLocal_ = 1;
};
