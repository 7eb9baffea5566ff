#define FUSE_USE_VERSION 31

#include "mount/FuseMount.h"

#include "platform/Utils.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>
#include <iostream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

int GetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    return Served([&] { *st = Fs().Attributes(path); });
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    return Served([&] {
        const std::vector<std::string> names = Fs().Entries(path);
        fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
        fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
        for (const std::string& name : names)
            fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
    });
}

int Open(const char* path, fuse_file_info* fi)
{
    return Served([&] { fi->fh = Fs().Open(path, fi->flags); });
}

int Create(const char* path, mode_t mode, fuse_file_info* fi)
{
    return Served([&] { fi->fh = Fs().Create(path, mode); });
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
        [&] { Fs().Truncate(path, size, fi ? std::optional<std::uint64_t>(fi->fh) : std::nullopt); });
}

int Flush(const char*, fuse_file_info* fi)
{
    return Served([&] { Fs().Flush(fi->fh); });
}

int Fsync(const char*, int, fuse_file_info* fi)
{
    return Served([&] { Fs().Flush(fi->fh); });
}

int Release(const char*, fuse_file_info* fi)
{
    return Served([&] { Fs().Release(fi->fh); });
}

int Unlink(const char* path)
{
    return Served([&] { Fs().Unlink(path); });
}

int Rename(const char* from, const char* to, unsigned flags)
{
    return Served([&] { Fs().Rename(from, to, flags); });
}

int MakeDirectory(const char* path, mode_t)
{
    return Served([&] { Fs().MakeDirectory(path); });
}

int RemoveDirectory(const char* path)
{
    return Served([&] { Fs().RemoveDirectory(path); });
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info*)
{
    return Served([&] { Fs().ChangeMode(path, mode); });
}

int ChangeOwner(const char* path, uid_t uid, gid_t gid, fuse_file_info*)
{
    return Served([&] { Fs().ChangeOwner(path, uid, gid); });
}

int SetTimes(const char* path, const timespec times[2], fuse_file_info*)
{
    return Served([&] { Fs().SetTimes(path, times); });
}

int FsStats(const char*, struct statvfs* stats)
{
    return Served([&] { *stats = Fs().FsStats(); });
}

void* Init(fuse_conn_info*, fuse_config* config)
{
    // An unlinked file that is still open is not renamed to a hidden name:
    // on the device that would be a rename.
    config->hard_remove = 1;
    config->use_ino = 0;
    config->attr_timeout = 1.0;
    config->entry_timeout = 1.0;
    config->negative_timeout = 0;
    return fuse_get_context()->private_data;
}

fuse_operations Operations()
{
    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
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
volatile std::sig_atomic_t stopSignal = 0;

// A transfer that runs stops as Cancel stops it, and the loop ends after
// the call it serves.
void OnStopSignal(int signal)
{
    stopSignal = signal;
    if (TMountHost* host = stoppingHost.load())
        host->Stop();
    if (fuse_session* session = servedSession.load())
        fuse_session_exit(session);
}

void CatchStopSignals()
{
    struct sigaction action { };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: the loop's wait for the kernel ends at once
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// The private folder of this mount's copies, on disk rather than in the
// runtime folder's small tmpfs, since a copy is as large as its file:
// linkbench/mount-XXXXXX in the user's cache folder ($XDG_CACHE_HOME or
// ~/.cache), else in the temporary folder; mode 0700.
std::string MakeCacheFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string base = cache && *cache == '/' ? std::string(cache)
                       : home && *home == '/' ? std::string(home) + "/.cache"
                                              : TempPath();
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    base += "/linkbench";
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    ::chmod(base.c_str(), 0700);
    std::string pattern = base + "/mount-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw TError("Cannot make a private folder under " + base + ": " + std::strerror(errno));
    return pattern;
}

// Removes the cache folder however the mount ends.
class TCacheFolder {
public:
    TCacheFolder() : path_(MakeCacheFolder()) { }
    ~TCacheFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The fuse instance, unmounted and destroyed however the mount ends.
class TFuse {
public:
    TFuse(const TMountRequest& request, TDeviceFs& fs)
    {
        std::string options = "fsname=linkbench,subtype=linkbench,default_permissions";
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
            throw TError("Cannot mount on " + request.MountPoint +
                         " (is /dev/fuse there, and fusermount3 installed?)");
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

int RunMount(const TMountRequest& request)
{
    struct stat target { };
    if (::stat(request.MountPoint.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
        throw TError("Not a folder: " + request.MountPoint);
    TCacheFolder cache;
    TMountConfig config = request.Config;
    config.CacheFolder = cache.Path();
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
    fuse_loop(mounted.Get());
    stoppingHost = nullptr;
    Log("unmounted " + SafeLine(request.MountPoint));
    return stopSignal ? 128 + stopSignal : 0;
}

int RunUnmount(const std::string& mountPoint)
{
    std::vector<std::string> words = {"fusermount3", "-u", "--", mountPoint};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int error = ::posix_spawnp(&pid, "fusermount3", nullptr, nullptr, argv.data(), environ))
        throw TError(std::string("Cannot start fusermount3: ") + std::strerror(error));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
