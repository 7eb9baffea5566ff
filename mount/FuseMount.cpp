#define FUSE_USE_VERSION 31

#include "mount/FuseMount.h"

#include "mount/CacheFolder.h"
#include "mount/ContentProbers.h"
#include "mount/MountTable.h"

#include "platform/Fd.h"
#include "platform/LineStop.h"
#include "platform/Utils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>
#include <iostream>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <syslog.h>

extern char** environ;

namespace {

// Where the log goes: stderr while attached, the system log once detached.
std::atomic<bool> toSyslog{false};

void Log(const std::string& line)
{
    if (toSyslog)
        ::syslog(LOG_NOTICE, "%s", line.c_str());
    else
        std::cerr << "linkbench mount: " << line << std::endl;
}

// Works only inside a libfuse callback: the context's private data is the pointer handed to
// fuse_new, which Init returns again.
TDeviceFs& Fs()
{
    return *static_cast<TDeviceFs*>(fuse_get_context()->private_data);
}

// Runs a call of the file system: 0 or the call's result, or -errno.
template <typename Call>
int Served(Call&& call)
{
    try {
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            return 0;
        } else {
            return static_cast<int>(call());
        }
    } catch (const TFsError& e) {
        return -e.Errno;
    } catch (const std::exception& e) {
        Log(SafeLine(e.what()));
        return -EIO;
    }
}

// libfuse gives no path for a file whose name it no longer knows.
std::string PathOf(const char* path)
{
    if (!path)
        throw TFsError(ESTALE, "A file without a name");
    return path;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    return Served([&] { *st = Fs().Attributes(PathOf(path)); });
}

// The entries of each open folder as its first read listed them: the kernel
// reads a large folder in parts, which must come from one listing.
std::map<std::uint64_t, std::vector<TDeviceFs::TShownEntry>> openFolders;
std::uint64_t nextFolder = 1;

int OpenDir(const char*, fuse_file_info* fi)
{
    fi->fh = nextFolder++;
    openFolders[fi->fh];
    return 0;
}

// Each entry goes with its attributes, so the kernel needs no getattr per
// entry (ls -l, find); the offsets say where the next part begins.
int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* fi,
            fuse_readdir_flags)
{
    return Served([&] {
        std::vector<TDeviceFs::TShownEntry>& entries = openFolders[fi->fh];
        if (offset == 0)
            entries = Fs().EntriesWithAttributes(PathOf(path));
        const std::size_t count = entries.size() + 2;
        for (std::size_t at = static_cast<std::size_t>(std::max<off_t>(offset, 0)); at < count; ++at) {
            const off_t next = static_cast<off_t>(at + 1);
            const bool full = at < 2
                                  ? fill(buffer, at == 0 ? "." : "..", nullptr, next, fuse_fill_dir_flags{})
                                  : fill(buffer, entries[at - 2].Name.c_str(), &entries[at - 2].Attributes,
                                         next, FUSE_FILL_DIR_PLUS);
            if (full)
                break;
        }
    });
}

int ReleaseDir(const char*, fuse_file_info* fi)
{
    openFolders.erase(fi->fh);
    return 0;
}

int Open(const char* path, fuse_file_info* fi)
{
    return Served([&] {
        const TCaller caller = IsContentProber(fuse_get_context()->pid) ? TCaller::Prober : TCaller::Program;
        fi->fh = Fs().Open(PathOf(path), fi->flags, caller);
    });
}

int Create(const char* path, mode_t mode, fuse_file_info* fi)
{
    return Served([&] { fi->fh = Fs().Create(PathOf(path), mode); });
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    return Served([&] { return Fs().Read(fi->fh, buffer, size, offset); });
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    return Served([&] { return Fs().Write(fi->fh, buffer, size, offset); });
}

int Truncate(const char* path, off_t size, fuse_file_info* fi)
{
    return Served(
        [&] { Fs().Truncate(PathOf(path), size, fi ? std::optional<std::uint64_t>(fi->fh) : std::nullopt); });
}

int Flush(const char*, fuse_file_info* fi)
{
    return Served([&] { Fs().Flush(fi->fh); });
}

int Fsync(const char*, int, fuse_file_info* fi)
{
    return Served([&] { Fs().Sync(fi->fh); });
}

// The kernel does not pass a release error on to close(), so a failed send has to show in Flush.
int Release(const char*, fuse_file_info* fi)
{
    return Served([&] { Fs().Release(fi->fh); });
}

int Unlink(const char* path)
{
    return Served([&] { Fs().Unlink(PathOf(path)); });
}

int Rename(const char* from, const char* to, unsigned flags)
{
    return Served([&] { Fs().Rename(PathOf(from), PathOf(to), flags); });
}

int MakeDirectory(const char* path, mode_t)
{
    return Served([&] { Fs().MakeDirectory(PathOf(path)); });
}

int RemoveDirectory(const char* path)
{
    return Served([&] { Fs().RemoveDirectory(PathOf(path)); });
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info*)
{
    return Served([&] { Fs().ChangeMode(PathOf(path), mode); });
}

int ChangeOwner(const char* path, uid_t uid, gid_t gid, fuse_file_info*)
{
    return Served([&] { Fs().ChangeOwner(PathOf(path), uid, gid); });
}

int SetTimes(const char* path, const timespec times[2], fuse_file_info*)
{
    return Served([&] { Fs().SetTimes(PathOf(path), times); });
}

int FsStats(const char*, struct statvfs* stats)
{
    return Served([&] { *stats = Fs().FsStats(); });
}

void* Init(fuse_conn_info*, fuse_config* config)
{
    // A file deleted while open is moved to a hidden name, which keeps it
    // reachable by path for fstat and reads; TDeviceFs deletes it on the
    // device at once and serves the hidden name from the handles' copies.
    config->hard_remove = 0;
    config->use_ino = 0;
    // A second lets the program that read a folder look at what it read
    // (ls -l, find) without asking again; longer would add to the wait for
    // a change made on the device, which --listing-seconds bounds.
    config->attr_timeout = 1.0;
    config->entry_timeout = 1.0;
    config->negative_timeout = 0;
    return fuse_get_context()->private_data;
}

fuse_operations Operations()
{
    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = Truncate;
    ops.flush = Flush;
    ops.fsync = Fsync;
    ops.release = Release;
    ops.unlink = Unlink;
    ops.rename = Rename;
    ops.mkdir = MakeDirectory;
    ops.rmdir = RemoveDirectory;
    ops.chmod = ChangeMode;
    ops.chown = ChangeOwner;
    ops.utimens = SetTimes;
    ops.statfs = FsStats;
    ops.init = Init;
    return ops;
}

// What a signal handler may touch.
std::atomic<TMountHost*> stoppingHost{nullptr};
std::atomic<fuse_session*> servedSession{nullptr};
// Written by the handler and read after the loop, where it decides the exit status; 0 means no
// signal came.
volatile std::sig_atomic_t stopSignal = 0;

// A transfer that runs stops as Cancel stops it, a call waiting on the line
// fails at once, and the loop ends after the call it serves.
void OnStopSignal(int signal)
{
    stopSignal = signal;
    StopLineWaits();
    if (TMountHost* host = stoppingHost.load())
        host->Stop();
    if (fuse_session* session = servedSession.load())
        fuse_session_exit(session);
}

void CatchStopSignals()
{
    PrepareLineStop();
    struct sigaction action { };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: the loop's wait for the kernel ends at once
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// fusermount3 opens a user's mount to others only when the system allows it.
bool UsersMayAllowOthers()
{
    if (::geteuid() == 0)
        return true;
    std::ifstream conf("/etc/fuse.conf");
    std::string line;
    while (std::getline(conf, line)) {
        const std::string::size_type start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, 16, "user_allow_other") == 0)
            return true;
    }
    return false;
}

// The fuse instance, unmounted and destroyed however the mount ends.
class TFuse {
public:
    TFuse(const TMountRequest& request, TDeviceFs& fs)
    {
        std::string options = "fsname=linkbench,subtype=linkbench,default_permissions";
        if (request.AllowOther && !UsersMayAllowOthers())
            throw TError("Cannot mount on " + request.MountPoint +
                         " for other users: fusermount3 allows --allow-other only when /etc/fuse.conf "
                         "has the line user_allow_other");
        if (request.AllowOther)
            options += ",allow_other";
        std::vector<std::string> words = {"linkbench", "-o", options};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
        const fuse_operations ops = Operations();
        fuse_ = fuse_new(&args, &ops, sizeof ops, &fs);
        fuse_opt_free_args(&args);
        if (!fuse_)
            throw TError("Cannot set up the mount");
        if (fuse_mount(fuse_, request.MountPoint.c_str()) != 0) {
            fuse_destroy(fuse_);
            // With --allow-other, fusermount3 has said why above.
            throw TError("Cannot mount on " + request.MountPoint +
                         (request.AllowOther ? std::string(" for other users")
                                             : " (is /dev/fuse there, and fusermount3 installed?)"));
        }
    }
    ~TFuse()
    {
        servedSession = nullptr;
        fuse_unmount(fuse_);
        fuse_destroy(fuse_);
    }
    TFuse(const TFuse&) = delete;
    TFuse& operator=(const TFuse&) = delete;
    fuse* Get() const { return fuse_; }

private:
    fuse* fuse_ = nullptr;
};

} // namespace

namespace {

// Serves the calls until the folder is unmounted; with write-back, sends the
// files that have been quiet long enough between calls, at least each second;
// on a shared line, takes in what the agent says between calls (what other
// programs changed).
void Serve(fuse* mounted, TDeviceFs& fs, bool writeBack, bool sharedLine)
{
    if (!writeBack && !sharedLine) {
        fuse_loop(mounted);
        return;
    }
    fuse_session* session = fuse_get_session(mounted);
    fuse_buf buffer{};
    while (!fuse_session_exited(session)) {
        // The agent's socket changes with a new agent, and is left alone
        // while a copy's turn reads it: looked at again each time round.
        pollfd watched[2] = {{fuse_session_fd(session), POLLIN, 0}, {fs.AgentEventFd(), POLLIN, 0}};
        const int ready = ::poll(watched, watched[1].fd < 0 ? 1 : 2, 1000);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && watched[0].revents) {
            const int got = fuse_session_receive_buf(session, &buffer);
            if (got == -EINTR)
                continue;
            if (got <= 0)
                break; // unmounted
            fuse_session_process_buf(session, &buffer);
        }
        if (sharedLine)
            fs.ServeAgent();
        if (!writeBack)
            continue;
        try {
            fs.SendQuiet();
        } catch (const TError&) {
            // Logged, and tried again.
        }
    }
    std::free(buffer.mem);
    fuse_session_reset(session);
}

} // namespace

std::string StatusFileOf(const std::string& mountPoint)
{
    std::error_code error;
    const std::string place = std::filesystem::weakly_canonical(mountPoint, error).string();
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const unsigned char c : error ? mountPoint : place)
        hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "status-%016llx", static_cast<unsigned long long>(hash));
    return MountCachesFolder() + "/" + name;
}

std::string MountStatusText(const std::string& mountPoint)
{
    if (MountStateOf(mountPoint) != TMountState::Linkbench)
        throw TError("No linkbench mount on " + mountPoint);
    const std::string file = StatusFileOf(mountPoint);
    if (::access(file.c_str(), F_OK) != 0)
        return "Every file written is on the device (sent on close)\n";
    const std::string text = LoadFileToString(file);
    return text.empty() ? "Every file written is on the device\n" : text;
}

int RunMount(const TMountRequest& request)
{
    switch (MountStateOf(request.MountPoint)) {
    case TMountState::Ended:
        throw TError(request.MountPoint +
                     " is still mounted by a linkbench mount that ended; clear it with: "
                     "linkbench umount " +
                     request.MountPoint);
    case TMountState::Linkbench:
        throw TError("The device is already mounted on " + request.MountPoint);
    case TMountState::None:
    case TMountState::Other:
        break;
    }
    struct stat target { };
    if (::stat(request.MountPoint.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
        throw TError("Not a folder: " + request.MountPoint);
    // The copies are the user's alone, whatever the umask.
    ::umask(077);
    TCacheFolder cache;
    TMountConfig config = request.Config;
    config.ShareLine = UseAgent();
    config.CacheFolder = cache.Path();
    config.DataFolder = UserDataFolder();
    if (config.WriteBackSeconds)
        config.StatusFile = StatusFileOf(request.MountPoint);
    TDeviceFs fs(config, Log);
    fs.Connect();
    stoppingHost = &fs.Host();
    TFuse mounted(request, fs);
    servedSession = fuse_get_session(mounted.Get());
    CatchStopSignals();
    Log("device mounted on " + SafeLine(request.MountPoint));
    if (!request.Foreground) {
        ::openlog("linkbench", LOG_PID, LOG_USER);
        toSyslog = true;
        if (fuse_daemonize(0) != 0)
            throw TError("Cannot detach from the terminal");
    }
    // One call at a time: the link carries one command at a time.
    Serve(mounted.Get(), fs, config.WriteBackSeconds.has_value(), config.ShareLine);
    if (config.WriteBackSeconds) {
        // The folder is unmounted; what was not sent yet goes now.
        if (fs.SendQuiet(true) > 0)
            fs.KeepUnsent(config.DataFolder.empty() ? MountCachesFolder() + "/unsent"
                                                    : config.DataFolder + "/linkbench/unsent");
    }
    stoppingHost = nullptr;
    Log("unmounted " + SafeLine(request.MountPoint));
    return stopSignal ? 128 + stopSignal : 0;
}

namespace {

// Runs fusermount3 -u on mountPoint; its exit status, and what it wrote.
int RunFusermountUnmount(const std::string& mountPoint, std::string& said)
{
    std::vector<std::string> words = {"fusermount3", "-u", "--", mountPoint};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw TError(std::string("Cannot start fusermount3: ") + std::strerror(errno));
    TFd reader(pipe[0]);
    TFd writer(pipe[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writer.Get(), STDERR_FILENO);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, "fusermount3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    writer.Reset();
    if (error)
        throw TError(std::string("Cannot start fusermount3: ") + std::strerror(error));
    char buffer[512];
    for (ssize_t got; (got = ::read(reader.Get(), buffer, sizeof buffer)) != 0;)
        if (got > 0)
            said.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
        said.pop_back();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::string Named(const std::vector<TMountHolder>& holders)
{
    std::string text;
    for (std::size_t i = 0; i < holders.size() && i < 3; ++i)
        text += (i ? ", " : "") + holders[i].Program + " (pid " + std::to_string(holders[i].Pid) + ")";
    if (holders.size() > 3)
        text += " and " + std::to_string(holders.size() - 3) + " more";
    return text;
}

} // namespace

void RunUnmount(const std::string& mountPoint)
{
    const TMountState state = MountStateOf(mountPoint);
    if (state == TMountState::None || state == TMountState::Other)
        throw TError(mountPoint + " is not a linkbench mount");
    std::string said;
    if (RunFusermountUnmount(mountPoint, said) != 0) {
        const std::vector<TMountHolder> holders = HoldersOf(mountPoint);
        if (!holders.empty())
            throw TError(mountPoint + " is still in use by " + Named(holders) + ": close it or cd out");
        throw TError("Cannot unmount " + mountPoint + (said.empty() ? "" : ": " + said));
    }
    // Whatever mounts were killed left behind goes now; the next mount tries
    // again when it cannot.
    try {
        RemoveLeftoverCaches(MountCachesFolder());
    } catch (const TError&) {
    }
}
