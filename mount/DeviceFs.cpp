#include "mount/DeviceFs.h"

#include "app/DevicePath.h"
#include "platform/Utils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <time.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace {

// The parts of a mount path, from the root down.
std::vector<std::string> Parts(const std::string& path)
{
    // Empty pieces are skipped: "/a//b/" gives a and b, and "/" gives no parts, which callers take
    // as the root.
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// The device folder of the first count parts.
std::string DeviceFolder(const std::vector<std::string>& parts, std::size_t count)
{
    // Each part gets a leading backslash, so a and b with a count of 2 become \a\b; a count of 0
    // gives the root, a single backslash.
    std::string folder;
    for (std::size_t i = 0; i < count; ++i)
        folder += "\\" + parts[i];
    return folder.empty() ? "\\" : folder;
}

timespec Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

[[noreturn]] void Refuse(int error, const std::string& text)
{
    throw TFsError(error, text);
}

// What the service's refusals are as file-system errors. The rest (a line
// lost, a device that cannot be opened or is in upgrade mode, a copy that
// failed) is EIO, and logged.
int ErrnoOf(TDeviceErrorKind kind)
{
    switch (kind) {
    case TDeviceErrorKind::NotFound:
        return ENOENT;
    case TDeviceErrorKind::IsFolder:
        return EISDIR;
    case TDeviceErrorKind::NotFolder:
        return ENOTDIR;
    case TDeviceErrorKind::Exists:
        return EEXIST;
    case TDeviceErrorKind::BadName:
        return EINVAL;
    case TDeviceErrorKind::Busy:
        return EBUSY;
    case TDeviceErrorKind::Cancelled:
        return EINTR;
    default:
        return EIO;
    }
}

// Linux's bound on a name, which the device's listings never reach.
void CheckNameLengths(const std::vector<std::string>& parts)
{
    for (const std::string& part : parts)
        if (part.size() > NAME_MAX)
            Refuse(ENAMETOOLONG, "File name too long");
}

// The name path ends in, which a new file on the device gets; raises EINVAL
// for one the device cannot hold.
std::string NewName(const std::string& path)
{
    const std::vector<std::string> parts = Parts(path);
    CheckNameLengths(parts);
    if (parts.empty() || !IsShownName(parts.back()) || !IsPlainFileName(parts.back()))
        Refuse(EINVAL, "Not a name the device can hold: " + path);
    return parts.back();
}

// libfuse moves a file that is deleted while open to a name of this kind,
// and deletes that name after the file's last close.
bool IsFuseHiddenName(const std::string& path)
{
    const std::vector<std::string> parts = Parts(path);
    return !parts.empty() && parts.back().starts_with(".fuse_hidden");
}

// rsync writes a file as ".name.XXXXXX" and renames it over "name" once it
// is closed. Its six random letters and digits hold a capital or a digit
// almost always, which a word such as ".notes.backup" does not.
bool IsTemporaryName(const std::string& path)
{
    const std::vector<std::string> parts = Parts(path);
    if (parts.empty())
        return false;
    const std::string& name = parts.back();
    constexpr std::size_t kSuffix = 6;
    if (name.size() < 3 + kSuffix || name[0] != '.' || name[name.size() - kSuffix - 1] != '.')
        return false;
    const auto suffix = name.end() - kSuffix;
    return std::all_of(suffix, name.end(), [](unsigned char c) { return std::isalnum(c); }) &&
           std::any_of(suffix, name.end(),
                       [](unsigned char c) { return std::isupper(c) || std::isdigit(c); });
}

// The device name a replaced file has while its replacement is renamed.
constexpr const char* kAsidePrefix = ".linkbench-aside-";

std::string ParentOf(const std::string& path)
{
    // "/a/b" gives "/a", while "/a" and a path without a slash both give "/".
    const std::string::size_type slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

} // namespace

// A mount path as the device names it.
struct TDeviceFs::TPlace {
    explicit TPlace(const std::string& path)
    {
        // The last part is the name and the rest the folder: "/a/b" becomes \a and b. The root has
        // the root folder and an empty name.
        const std::vector<std::string> parts = Parts(path);
        Folder = DeviceFolder(parts, parts.empty() ? 0 : parts.size() - 1);
        Name = parts.empty() ? "" : parts.back();
    }
    std::string Folder;
    std::string Name;
    std::string Path() const { return JoinDevicePath({Folder, Name}); }
};

bool IsShownName(const std::string& name)
{
    // The explicit length 3 puts the NUL into the set of forbidden characters; without it the
    // string would end before the NUL.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

TDeviceFs::TCachedFile::~TCachedFile() = default;

namespace {

// A worker that runs one call.
class TCallWork : public TThread {
public:
    TCallWork(TSyncQueue& sync, std::function<void()> call) : TThread(sync), call_(std::move(call)) { }

protected:
    void Execute() override { call_(); }

private:
    std::function<void()> call_;
};

} // namespace

// The copy of one device file, on a worker of its own: the file system's
// thread serves reads of what has come meanwhile. The link writes the copy in
// order into its temporary file, so the file's size is the bytes in.
struct TDeviceFs::TCopy {
    std::string Path;
    std::shared_ptr<TCachedFile> File;
    std::mutex Mutex; // guards the fields below
    std::condition_variable Changed;
    TFd Temp; // the temporary file, opened as soon as it is there
    bool Ended = false;
    int Errno = 0; // why it failed
    std::string Failure;
    bool Cancelled = false; // on close, by the file system's thread
    TSyncQueue Sync;
    std::unique_ptr<TRunningThread> Thread;

    // The bytes in so far; Mutex held.
    std::int64_t Arrived() const
    {
        struct stat st { };
        return Temp.Valid() && ::fstat(Temp.Get(), &st) == 0 ? st.st_size : 0;
    }
};

namespace {

// The log, from the file system's thread and the copy's alike.
TMountLogFn Serialized(TMountLogFn log)
{
    return [log = std::move(log), mutex = std::make_shared<std::mutex>()](const std::string& line) {
        const std::lock_guard lock(*mutex);
        log(line);
    };
}

} // namespace

TDeviceFs::TDeviceFs(TMountConfig config, TMountLogFn log)
    : config_(std::move(config)), log_(Serialized(std::move(log))), host_(log_),
      agent_(config_.ShareLine ? std::make_unique<TAgentClient>(host_) : nullptr), session_(host_),
      files_(session_.Files()), started_(Now())
{
    session_.OnNotice = [this](const std::string& caption, const std::string& text) {
        host_.ShowMessage(caption, text);
    };
    files_.SetJobObserver(&host_);
    if (agent_) {
        agent_->Program = "linkbench mount";
        // A signal ends a wait for the line as it ends a wait on it.
        agent_->Cancelled = [this] { return host_.Stopping(); };
        agent_->OnWaiting = log_;
        agent_->OnChanged = [this](const TDeviceChanges& changes) { OthersChanged(changes); };
        session_.SetLineSource(agent_.get());
        session_.SetTurns(agent_.get());
        WatchTempFiles(agent_.get());
    }
    WriteStatus(); // nothing to come yet
}

TDeviceFs::~TDeviceFs()
{
    if (copy_) {
        host_.CancelCopy();
        AwaitCopy();
    }
    try {
        if (config_.WriteBackSeconds)
            SendQuiet(true);
        else
            SendHeld();
    } catch (const TError&) {
        // Logged by the send.
    }
    if (!config_.StatusFile.empty())
        ::unlink(config_.StatusFile.c_str());
    keptChanged_ = true;
    SaveKept();
    if (agent_) {
        // The line goes back before the agent's client does.
        session_.Close();
        WatchTempFiles(nullptr);
    }
}

int TDeviceFs::AgentEventFd() const
{
    return agent_ && !copy_ ? agent_->EventFd() : -1;
}

void TDeviceFs::ServeAgent()
{
    if (!agent_ || copy_)
        return;
    // The agent's socket goes with it, while a device lost leaves it be.
    const bool connected = agent_->EventFd() >= 0;
    agent_->ServeEvents();
    if (connected && agent_->EventFd() < 0)
        agentEnded_ = true;
}

void TDeviceFs::OpenLine(bool keepCopies)
{
    // The first call opens the mount's line; one the device ended since is
    // opened again, and what was known on it goes with it, but for the
    // copies when it was the mount's own cancel that closed it.
    if (!session_.IsOpen() && session_.Status().State == TSessionState::Closed)
        Connect();
    else if (session_.EnsureOpen())
        Opened(keepCopies);
}

void TDeviceFs::OthersChanged(const TDeviceChanges& changes)
{
    // Listed again at the next look-up, so the mount shows what the command
    // line or the window just sent or deleted; the copies the new listing
    // shows at another size go then.
    for (auto& [folder, kept] : folders_)
        if (changes.Everything ||
            std::any_of(changes.Folders.begin(), changes.Folders.end(),
                        [&](const std::string& changed) { return SameText(changed, folder); }))
            kept.ListedAt = {};
}

void TDeviceFs::Connect()
{
    session_.Open(config_.Request);
    Opened();
}

void TDeviceFs::Opened(bool keepCopies)
{
    folders_.clear();
    if (!keepCopies)
        cached_.clear();
    session_.CheckUsable();
    LoadKept();
}

void TDeviceFs::LoadKept()
{
    std::vector<std::string> folders;
    for (const TDeviceEntry& entry : *Listing("\\").Listing)
        if (entry.IsDirectory())
            folders.push_back(entry.Name);
    std::sort(folders.begin(), folders.end());
    std::string file;
    try {
        file = KeptTimesFile(config_.DataFolder, session_.Status().Version, folders);
    } catch (const TError& e) {
        log_(SafeLine(std::string("Times are kept for this mount only: ") + e.what()));
    }
    if (file == keptFile_ && !file.empty())
        return; // the same device again
    keptChanged_ = true;
    SaveKept();
    keptFile_ = file;
    remembered_.clear();
    for (const auto& [path, time] : LoadKeptTimes(file))
        remembered_[path] = {time.Mode, std::nullopt, std::nullopt, time.Atime, time.Mtime, time.Size};
}

void TDeviceFs::SaveKept(bool soon)
{
    keptChanged_ = keptChanged_ || soon;
    const auto now = std::chrono::steady_clock::now();
    if (!keptChanged_ || keptFile_.empty() || (soon && now - keptSaved_ < std::chrono::seconds(5)))
        return;
    std::map<std::string, TKeptTime> kept;
    for (const auto& [path, time] : remembered_)
        kept[path] = {time.Size, time.Mode, time.Atime, time.Mtime};
    try {
        SaveKeptTimes(keptFile_, kept);
        keptChanged_ = false;
        keptSaved_ = now;
    } catch (const TError& e) {
        log_(SafeLine(std::string("Cannot keep the times: ") + e.what()));
    }
}

namespace {

// The priority of the turns taken while it lives; the copy's worker, which
// reads it too, has ended before.
class TPriorityScope {
public:
    TPriorityScope(TAgentClient* agent, TTurnPriority priority)
        : agent_(agent && agent->Priority != priority ? agent : nullptr)
    {
        if (agent_)
            agent_->Priority = priority;
    }
    ~TPriorityScope()
    {
        if (agent_)
            agent_->Priority = TTurnPriority::Person;
    }
    TPriorityScope(const TPriorityScope&) = delete;
    TPriorityScope& operator=(const TPriorityScope&) = delete;

private:
    TAgentClient* agent_;
};

} // namespace

template <typename Call>
decltype(auto) TDeviceFs::OnDevice(const std::string& what, Call&& call, TTurnPriority priority)
{
    try {
        // The line carries one command at a time: the copy that runs first.
        AwaitCopy();
        const TPriorityScope turns(agent_.get(), priority);
        const bool cancelled = std::exchange(copyCancelled_, false);
        ServeAgent();
        const bool agentEnded = std::exchange(agentEnded_, false);
        try {
            OpenLine(cancelled);
            return call();
        } catch (const TDeviceError& e) {
            // The agent that lent the line ended before this call: it fails
            // for that alone, and runs once more on the line a new agent
            // lends, rather than fail for a program that never saw the agent.
            if (!agentEnded)
                throw;
            log_(SafeLine(what + ": " + e.what()));
            OpenLine(false);
            return call();
        }
    } catch (const TFsError&) {
        throw;
    } catch (const TError& e) {
        const int error = ErrnoOf(KindOf(e));
        if (error == EIO || error == EINTR) // a refusal is the caller's to tell
            log_(SafeLine(what + ": " + e.what()));
        throw TFsError(error, e.what());
    }
}

const TDeviceEntry* TDeviceFs::TFolder::Entry(const std::string& name) const
{
    const auto found = ByName.find(name);
    return found == ByName.end() ? nullptr : found->second;
}

bool TDeviceFs::Believed(const std::string& folder) const
{
    const auto kept = folders_.find(folder);
    return kept != folders_.end() && kept->second.Listing &&
           std::chrono::steady_clock::now() - kept->second.ListedAt <
               std::chrono::seconds(config_.ListingSeconds);
}

const TDeviceFs::TFolder& TDeviceFs::Listing(const std::string& folder)
{
    const bool believed = Believed(folder);
    TFolder& kept = folders_[folder];
    // Listed again on its own: the folders below keep their own times.
    const TSharedListing listing = believed ? files_.List(folder) : files_.ListAgain(folder);
    if (!believed)
        kept.ListedAt = std::chrono::steady_clock::now();
    if (listing != kept.Listing) {
        // Also a listing the service made anew after a put it forgot the
        // folder for: a copy the device now lists at another size goes.
        DropChanged(folder, *listing);
        kept.Listing = listing;
        kept.ByName.clear();
        kept.ByName.reserve(listing->size());
        for (const TDeviceEntry& entry : *listing)
            kept.ByName.emplace(entry.Name, &entry);
    }
    return kept;
}

std::optional<TDeviceFs::TFound> TDeviceFs::Find(const std::string& path)
{
    const std::vector<std::string> parts = Parts(path);
    CheckNameLengths(parts);
    if (parts.empty())
        return TFound{true, 0};
    if (!std::all_of(parts.begin(), parts.end(), IsShownName))
        return std::nullopt;
    return OnDevice("looking up " + path, [&]() -> std::optional<TFound> {
        // A folder whose listing is believed was there when it was listed:
        // the folders above it need no look-up, nor a listing again.
        std::size_t i = parts.size() - 1;
        while (i > 0 && !Believed(DeviceFolder(parts, i)))
            --i;
        for (; i < parts.size(); ++i) {
            const TDeviceEntry* entry = Listing(DeviceFolder(parts, i)).Entry(parts[i]);
            const bool last = i + 1 == parts.size();
            if (!entry) {
                const auto written = written_.find(path);
                if (last && written != written_.end())
                    return TFound{false, 0};
                return std::nullopt;
            }
            if (last)
                return TFound{entry->IsDirectory(), entry->Size};
            if (!entry->IsDirectory())
                return std::nullopt;
        }
        return std::nullopt;
    });
}

TDeviceFs::TFound TDeviceFs::FindOrRaise(const std::string& path)
{
    const std::optional<TFound> found = Find(path);
    if (!found)
        Refuse(ENOENT, "Not on the device: " + path);
    return *found;
}

void TDeviceFs::CheckFolder(const std::string& path)
{
    // A missing parent raises ENOENT in the lookup; one that exists but is a file raises ENOTDIR
    // below.
    const TFound parent = FindOrRaise(ParentOf(path));
    if (!parent.IsDirectory)
        Refuse(ENOTDIR, "Not a folder: " + ParentOf(path));
}

struct stat TDeviceFs::Attributes(const std::string& path)
{
    if (hidden_.contains(path))
        return HiddenAttributes(path);
    const std::optional<TFound> copying = BeingCopied(path);
    return AttributesOf(path, copying ? *copying : FindOrRaise(path));
}

struct stat TDeviceFs::AttributesOf(const std::string& path, const TFound& found)
{
    TRemembered& kept = remembered_[path];
    // A file is shown with the times it was first seen with, or set to,
    // while the device lists it at the size it had then.
    if (!found.IsDirectory && !written_.contains(path)) {
        if (kept.Size && *kept.Size != found.Size)
            kept.Atime = kept.Mtime = Now();
        keptChanged_ = keptChanged_ || kept.Size != found.Size;
        kept.Size = found.Size;
    }
    if (!kept.Mtime || !kept.Atime) {
        kept.Mtime = kept.Mtime.value_or(started_);
        kept.Atime = kept.Atime.value_or(started_);
        keptChanged_ = true;
    }
    struct stat st { };
    if (found.IsDirectory) {
        st.st_mode = S_IFDIR | kept.Mode.value_or(0755);
        st.st_nlink = 2;
    } else {
        st.st_mode = S_IFREG | kept.Mode.value_or(0644);
        st.st_nlink = 1;
        st.st_size = found.Size;
        const auto written = written_.find(path);
        struct stat local { };
        if (written != written_.end() && written->second->Loaded &&
            ::fstat(written->second->Fd.Get(), &local) == 0)
            st.st_size = local.st_size;
        else if (written != written_.end())
            st.st_size = std::max<std::int64_t>(st.st_size, written->second->Covered);
    }
    st.st_uid = kept.Uid.value_or(::getuid());
    st.st_gid = kept.Gid.value_or(::getgid());
    st.st_atim = kept.Atime.value_or(started_);
    st.st_mtim = kept.Mtime.value_or(started_);
    st.st_ctim = st.st_mtim;
    st.st_blksize = 4096;
    st.st_blocks = (st.st_size + 511) / 512;
    return st;
}

std::vector<std::string> TDeviceFs::Entries(const std::string& path)
{
    std::vector<std::string> names;
    for (TShownEntry& entry : EntriesWithAttributes(path))
        names.push_back(std::move(entry.Name));
    return names;
}

std::vector<TDeviceFs::TShownEntry> TDeviceFs::EntriesWithAttributes(const std::string& path)
{
    if (!FindOrRaise(path).IsDirectory)
        Refuse(ENOTDIR, "Not a folder: " + path);
    const std::string folder = TPlace(path + "/x").Folder;
    const TSharedListing listing = OnDevice("listing " + path, [&] { return Listing(folder).Listing; });
    const std::string prefix = path == "/" ? "/" : path + "/";
    std::vector<TShownEntry> entries;
    std::unordered_set<std::string_view> shown;
    for (const TDeviceEntry& entry : *listing) {
        if (!IsShownName(entry.Name)) {
            if (hiddenLogged_.insert(folder + '\0' + entry.Name).second)
                log_(SafeLine("Not shown: a name in " + folder + " that cannot be a Linux name: \"" +
                              entry.Name + "\""));
            continue;
        }
        // The first of a name, as a look-up finds it.
        if (shown.insert(entry.Name).second)
            entries.push_back(
                {entry.Name, AttributesOf(prefix + entry.Name, {entry.IsDirectory(), entry.Size})});
    }
    // Files being written that the device does not have yet.
    for (const auto& [written, file] : written_) {
        const std::string name = written.substr(std::min(prefix.size(), written.size()));
        if (written.rfind(prefix, 0) == 0 && name.find('/') == std::string::npos && !shown.contains(name))
            entries.push_back({name, AttributesOf(written, {false, 0})});
    }
    return entries;
}

std::string TDeviceFs::NewLocalFolder()
{
    // Each work file gets a folder of its own because it bears its device name, and files from two
    // device folders may share one. Fetch draws on the same counter.
    const std::string folder = config_.CacheFolder + "/w" + std::to_string(nextLocal_++);
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw TError("Cannot make " + folder + ": " + std::strerror(errno));
    return folder;
}

std::shared_ptr<TDeviceFs::TWriteFile> TDeviceFs::NewWriteFile(const std::string& path)
{
    auto file = std::make_shared<TWriteFile>();
    file->Folder = NewLocalFolder();
    // Named as on the device, so that the driver files get their device names.
    file->Local = file->Folder + "/" + TPlace(path).Name;
    file->Fd.Reset(::open(file->Local.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file->Fd.Valid()) {
        std::filesystem::remove_all(file->Folder);
        Refuse(EIO, "Cannot make " + file->Local + ": " + std::strerror(errno));
    }
    // Registered at once, so later calls for this path find the same work file. It is empty and
    // not loaded; the caller sets OnDevice and counts its handle in Opens.
    written_[path] = file;
    return file;
}

void TDeviceFs::Load(const std::string& path, TWriteFile& file)
{
    if (file.Loaded)
        return;
    if (file.OnDevice) {
        const TFound found = FindOrRaise(path);
        if (file.Covered < found.Size) {
            const TPlace place(path);
            const std::string fetched = file.Folder + "/.device";
            OnDevice("reading " + path, [&] {
                files_.GetItem({place.Folder, place.Name, found.Size, false}, fetched);
            });
            // What was written from the start goes over the device's bytes.
            TFd merged(::open(fetched.c_str(), O_RDWR | O_CLOEXEC));
            std::vector<char> buffer(64 * 1024);
            for (std::int64_t at = 0; merged.Valid() && at < file.Covered;) {
                const ssize_t got = ::pread(file.Fd.Get(), buffer.data(),
                                            static_cast<std::size_t>(std::min<std::int64_t>(
                                                file.Covered - at, static_cast<std::int64_t>(buffer.size()))),
                                            at);
                if (got <= 0 ||
                    ::pwrite(merged.Get(), buffer.data(), static_cast<std::size_t>(got), at) != got)
                    Refuse(EIO, "Cannot merge the copy of " + path);
                at += got;
            }
            if (!merged.Valid() || ::rename(fetched.c_str(), file.Local.c_str()) != 0)
                Refuse(EIO, "Cannot open " + fetched + ": " + std::strerror(errno));
            file.Fd = std::move(merged);
        }
    }
    file.Loaded = true;
}

bool TDeviceFs::IsCopying(const TCachedFile& file) const
{
    return copy_ && copy_->File.get() == &file;
}

std::optional<TDeviceFs::TFound> TDeviceFs::BeingCopied(const std::string& path) const
{
    if (copy_ && copy_->Path == path)
        return TFound{false, copy_->File->Size};
    return std::nullopt;
}

bool TDeviceFs::CopyArrived() const
{
    const std::lock_guard lock(copy_->Mutex);
    return copy_->Ended || copy_->Arrived() >= copy_->File->Size;
}

bool TDeviceFs::Holds(const TCachedFile& file, std::int64_t wanted) const
{
    return file.Whole || IsCopying(file) || std::min(wanted, file.Size) <= file.Have;
}

std::shared_ptr<TDeviceFs::TCachedFile> TDeviceFs::Fetch(const std::string& path, std::int64_t wanted)
{
    if (const auto cached = cached_.find(path); cached != cached_.end()) {
        if (Holds(*cached->second, wanted))
            return cached->second;
        cached_.erase(cached); // a head: fetched again, whole
    }
    const TFound found = FindOrRaise(path); // and no copy runs from here
    const TPlace place(path);
    auto file = std::make_shared<TCachedFile>();
    file->Local = config_.CacheFolder + "/r" + std::to_string(nextLocal_++);
    file->Size = found.Size;
    copy_ = std::make_unique<TCopy>();
    copy_->Path = path;
    copy_->File = file;
    TCopy& copy = *copy_;
    const TDeviceItem item{place.Folder, place.Name, found.Size, false};
    host_.Resume();
    copy.Thread = std::make_unique<TStarted<TCallWork>>(copy.Sync, [this, &copy, item] {
        int error = 0;
        std::string failure;
        try {
            files_.GetItem(item, copy.File->Local, [&copy](const std::string& temp) {
                const std::lock_guard lock(copy.Mutex);
                if (!temp.empty() && !copy.Temp.Valid())
                    copy.Temp.Reset(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
            });
        } catch (const TError& e) {
            error = ErrnoOf(KindOf(e));
            failure = e.what();
        } catch (const std::exception& e) {
            error = EIO;
            failure = e.what();
        }
        const std::lock_guard lock(copy.Mutex);
        copy.Ended = true;
        copy.Errno = error;
        copy.Failure = failure;
        copy.Changed.notify_all();
    });
    cached_[path] = file;
    return file;
}

std::shared_ptr<TDeviceFs::TCachedFile> TDeviceFs::FetchWhole(const std::string& path)
{
    std::shared_ptr<TCachedFile> file = Fetch(path, INT64_MAX);
    if (IsCopying(*file))
        if (const std::optional<TFsError> failure = AwaitCopy(); failure && !file->Whole)
            throw *failure;
    return file;
}

void TDeviceFs::AwaitBytes(TCachedFile& file, std::int64_t wanted)
{
    wanted = std::min(wanted, file.Size);
    if (!IsCopying(file))
        return;
    {
        std::unique_lock lock(copy_->Mutex);
        while (!copy_->Ended && copy_->Arrived() < wanted)
            copy_->Changed.wait_for(lock, std::chrono::milliseconds(10));
        if (!copy_->Ended)
            return;
    }
    const std::optional<TFsError> failure = AwaitCopy();
    if (file.Whole || file.Have >= wanted)
        return;
    throw failure.value_or(TFsError(EIO, "The copy of a file ended early"));
}

std::optional<TFsError> TDeviceFs::AwaitCopy()
{
    if (!copy_)
        return std::nullopt;
    copy_->Thread->WaitFor();
    host_.Resume();
    const std::unique_ptr<TCopy> copy = std::move(copy_);
    TCachedFile& file = *copy->File;
    if (copy->Errno == 0) {
        // The copy took its place under its name.
        file.Fd.Reset(::open(file.Local.c_str(), O_RDONLY | O_CLOEXEC));
        ::unlink(file.Local.c_str()); // kept open while it is used, gone with its last reader
        if (file.Fd.Valid()) {
            file.Have = file.Size;
            file.Whole = true;
            return std::nullopt;
        }
        copy->Errno = EIO;
        copy->Failure = "Cannot open " + file.Local + ": " + std::strerror(errno);
    }
    if (copy->Errno == EIO)
        log_(SafeLine("reading " + copy->Path + ": " + copy->Failure));
    // What came is still read by the handles that have the file; only a
    // copy cancelled on close is kept beyond them, as the file's head.
    file.Have = std::min(copy->Arrived(), file.Size);
    file.Fd = std::move(copy->Temp);
    if (!copy->Cancelled)
        file.Failed = copy->Errno;
    copyCancelled_ = copy->Cancelled;
    const auto cached = std::find_if(cached_.begin(), cached_.end(),
                                     [&](const auto& kept) { return kept.second == copy->File; });
    if (cached != cached_.end() && (!copy->Cancelled || file.Have == 0))
        cached_.erase(cached);
    return TFsError(copy->Errno, copy->Failure);
}

void TDeviceFs::Send(const std::string& path, TWriteFile& file)
{
    if (file.Failed)
        Refuse(file.Failed, "Not sent, since a write to it failed: " + path);
    file.Dirty = false; // one try: a failure is told to close(), not sent again
    Load(path, file);
    const TPlace place(path);
    TPutOptions options;
    options.Names = {place.Name};
    OnDevice("writing " + path, [&] { files_.Put({file.Local}, place.Folder, options); });
    // The put confirmed itself with the folder's new listing (or forgot it,
    // on the serial line): that is the one the next look-ups use.
    folders_[place.Folder].ListedAt = std::chrono::steady_clock::now();
    file.OnDevice = true;
    remembered_[path].Size.reset(); // the times are the new content's
    Drop(path);
}

void TDeviceFs::SendHeld(const std::string& keep)
{
    if (config_.WriteBackSeconds)
        return; // each waits until it is quiet
    std::vector<std::pair<std::string, std::shared_ptr<TWriteFile>>> held;
    for (const auto& [path, file] : written_)
        if (file->Held && path != keep)
            held.emplace_back(path, file);
    for (const auto& [path, file] : held) {
        // Not renamed after all: the device gets it under the name it has.
        try {
            if (file->Dirty)
                Send(path, *file);
        } catch (const TError& e) {
            log_(SafeLine("Not sent: " + path + ": " + e.what()));
        }
        Discard(path, file);
    }
}

void TDeviceFs::Discard(const std::string& path, const std::shared_ptr<TWriteFile>& file)
{
    if (const auto written = written_.find(path); written != written_.end() && written->second == file)
        written_.erase(written);
    if (file->Opens == 0)
        std::filesystem::remove_all(file->Folder);
}

void TDeviceFs::Drop(const std::string& path)
{
    // Handles that still hold the copy keep it alive through their own pointer; the next Fetch
    // gets the file anew.
    cached_.erase(path);
}

void TDeviceFs::DropChanged(const std::string& folder, const TDeviceListing& listing)
{
    std::erase_if(cached_, [&](const auto& kept) {
        const TPlace place(kept.first);
        return place.Folder == folder &&
               std::none_of(listing.begin(), listing.end(), [&](const TDeviceEntry& entry) {
                   return entry.Name == place.Name && !entry.IsDirectory() && entry.Size == kept.second->Size;
               });
    });
}

void TDeviceFs::KeepWithinBudget()
{
    std::int64_t total = 0;
    for (const auto& [path, file] : cached_)
        total += file->Have;
    while (total > config_.KeepBytes) {
        auto oldest = cached_.end();
        for (auto kept = cached_.begin(); kept != cached_.end(); ++kept)
            if (kept->second.use_count() == 1 &&
                (oldest == cached_.end() || kept->second->LastUse < oldest->second->LastUse))
                oldest = kept;
        if (oldest == cached_.end())
            return; // all in use
        total -= oldest->second->Have;
        cached_.erase(oldest);
    }
}

TDeviceFs::TOpenFile& TDeviceFs::OpenFile(std::uint64_t handle)
{
    const auto found = open_.find(handle);
    if (found == open_.end())
        Refuse(EBADF, "No such open file");
    return found->second;
}

std::uint64_t TDeviceFs::AddHandle(TOpenFile file)
{
    // Numbers only count up, so a released handle does not come back as another file.
    open_.emplace(nextHandle_, std::move(file));
    return nextHandle_++;
}

std::uint64_t TDeviceFs::Open(const std::string& path, int flags, TCaller caller)
{
    const bool reading = (flags & O_ACCMODE) == O_RDONLY && !(flags & O_TRUNC);
    const std::optional<TFound> copying = BeingCopied(path);
    const TFound found = copying && reading ? *copying : FindOrRaise(path);
    if (found.IsDirectory)
        Refuse(EISDIR, "Is a folder: " + path);
    if (reading && caller == TCaller::Prober) {
        const auto kept = cached_.find(path);
        const auto written = written_.find(path);
        if (kept == cached_.end() && (written == written_.end() || !written->second->Loaded)) {
            if (refusedLogged_.insert(path).second)
                log_(SafeLine("Not fetched for a program that only looks into files: " + path));
            Refuse(EACCES, "Not fetched for a program that only looks into files: " + path);
        }
        TOpenFile open{path, nullptr, kept == cached_.end() ? nullptr : kept->second};
        open.Prober = true;
        return AddHandle(std::move(open));
    }
    if (reading)
        return AddHandle({path, nullptr, nullptr}); // fetched on its first read
    SendHeld(path);
    std::shared_ptr<TWriteFile> file;
    if (const auto written = written_.find(path); written != written_.end()) {
        file = written->second;
    } else {
        file = NewWriteFile(path);
        file->OnDevice = true;
    }
    file->Held = false; // open again: its close decides
    if (flags & O_TRUNC) {
        if (::ftruncate(file->Fd.Get(), 0) != 0)
            Refuse(EIO, "Cannot empty " + file->Local);
        file->Loaded = true;
        file->Dirty = true;
        remembered_[path].Mtime = Now();
    }
    ++file->Opens;
    return AddHandle({path, file, nullptr});
}

std::uint64_t TDeviceFs::Create(const std::string& path, mode_t mode)
{
    NewName(path);
    SendHeld(path);
    CheckFolder(path);
    const std::optional<TFound> found = Find(path);
    if (found && found->IsDirectory)
        Refuse(EISDIR, "Is a folder: " + path);
    std::shared_ptr<TWriteFile> file;
    if (const auto written = written_.find(path); written != written_.end()) {
        file = written->second;
        if (::ftruncate(file->Fd.Get(), 0) != 0)
            Refuse(EIO, "Cannot empty " + file->Local);
    } else {
        file = NewWriteFile(path);
        file->OnDevice = found.has_value();
    }
    file->Held = false;
    file->Loaded = true;
    file->Dirty = true;
    ++file->Opens;
    TRemembered& kept = remembered_[path];
    kept.Mode = mode & 07777;
    kept.Mtime = Now();
    return AddHandle({path, file, nullptr});
}

std::size_t TDeviceFs::Read(std::uint64_t handle, char* buffer, std::size_t size, off_t offset)
{
    TOpenFile& open = OpenFile(handle);
    std::shared_ptr<TWriteFile> written = open.Written;
    if (!written && !open.Detached)
        if (const auto found = written_.find(open.Path); found != written_.end())
            written = found->second;
    int fd = -1;
    if (open.Detached) {
        fd = written ? written->Fd.Get() : open.Cached->Fd.Get();
    } else if (written) {
        Load(open.Path, *written);
        fd = written->Fd.Get();
    } else {
        const std::int64_t end = offset + static_cast<std::int64_t>(size);
        if (open.Prober && (!open.Cached || !Holds(*open.Cached, end)))
            Refuse(EACCES, "Not fetched for a program that only looks into files: " + open.Path);
        if (open.Cached && open.Cached->Failed && !Holds(*open.Cached, end))
            Refuse(open.Cached->Failed, "The copy of " + open.Path + " failed");
        if (!open.Cached || !Holds(*open.Cached, end))
            open.Cached = Fetch(open.Path, end);
        if (offset >= open.Cached->Size)
            return 0;
        AwaitBytes(*open.Cached, end);
        fd = IsCopying(*open.Cached) ? copy_->Temp.Get() : open.Cached->Fd.Get();
    }
    const ssize_t got = ::pread(fd, buffer, size, offset);
    if (got < 0)
        Refuse(EIO, "Cannot read the copy of " + open.Path);
    return static_cast<std::size_t>(got);
}

std::size_t TDeviceFs::Write(std::uint64_t handle, const char* buffer, std::size_t size, off_t offset)
{
    TOpenFile& open = OpenFile(handle);
    if (!open.Written)
        Refuse(EBADF, "Not open for writing: " + open.Path);
    TWriteFile& file = *open.Written;
    if (offset > file.Covered)
        Load(open.Path, file); // a gap: the device's bytes fill it
    const ssize_t put = ::pwrite(file.Fd.Get(), buffer, size, offset);
    if (put < 0) {
        file.Failed = errno == ENOSPC || errno == EDQUOT ? errno : EIO;
        Refuse(file.Failed, "Cannot write the copy of " + open.Path);
    }
    if (!file.Loaded)
        file.Covered = std::max<std::int64_t>(file.Covered, offset + put);
    open.Written->Dirty = true;
    remembered_[open.Path].Mtime = Now();
    return static_cast<std::size_t>(put);
}

void TDeviceFs::Truncate(const std::string& path, off_t size, std::optional<std::uint64_t> handle)
{
    std::shared_ptr<TWriteFile> file;
    if (handle && OpenFile(*handle).Written)
        file = OpenFile(*handle).Written;
    else if (const auto written = written_.find(path); written != written_.end())
        file = written->second;
    const bool alone = !file; // not open for writing: sent at once
    if (alone) {
        const TFound found = FindOrRaise(path);
        if (found.IsDirectory)
            Refuse(EISDIR, "Is a folder: " + path);
        file = NewWriteFile(path);
        file->OnDevice = true;
    }
    try {
        if (size > file->Covered)
            Load(path, *file);
        if (::ftruncate(file->Fd.Get(), size) != 0)
            Refuse(EIO, "Cannot change the size of the copy of " + path);
        file->Loaded = true;
        file->Dirty = true;
        remembered_[path].Mtime = Now();
        if (alone)
            Send(path, *file);
    } catch (...) {
        if (alone) {
            written_.erase(path);
            std::filesystem::remove_all(file->Folder);
        }
        throw;
    }
    if (alone) {
        written_.erase(path);
        std::filesystem::remove_all(file->Folder);
    }
}

void TDeviceFs::Flush(std::uint64_t handle)
{
    TOpenFile& open = OpenFile(handle);
    if (open.Written && !open.Written->Failed && Holds(open.Path, *open.Written))
        return; // its rename sends it
    Sync(handle);
}

void TDeviceFs::Sync(std::uint64_t handle)
{
    TOpenFile& open = OpenFile(handle);
    if (open.Written && (open.Written->Dirty || open.Written->Failed) && !open.Written->Removed)
        Send(open.Path, *open.Written);
}

bool TDeviceFs::Holds(const std::string& path, const TWriteFile& file) const
{
    if (!file.Dirty || file.Removed)
        return false;
    return config_.WriteBackSeconds || (!file.OnDevice && IsTemporaryName(path));
}

std::size_t TDeviceFs::SendQuiet(bool all)
{
    const auto now = std::chrono::steady_clock::now();
    const auto quiet = std::chrono::seconds(config_.WriteBackSeconds.value_or(0));
    std::map<std::string, std::vector<std::pair<std::string, std::shared_ptr<TWriteFile>>>> due;
    for (const auto& [path, file] : written_)
        if (file->Held && (all || now - file->Changed >= quiet))
            due[TPlace(path).Folder].emplace_back(path, file);
    for (const auto& [folder, files] : due) {
        std::vector<std::string> locals;
        TPutOptions options;
        for (const auto& [path, file] : files) {
            locals.push_back(file->Local);
            options.Names.push_back(TPlace(path).Name);
        }
        std::set<std::string> sent;
        std::map<std::string, std::string> failed;
        options.Policy.OnFailure = TOnFailure::GoOn;
        options.OnSent = [&](const std::string& devicePath) { sent.insert(devicePath); };
        options.OnFailed = [&](const std::string& devicePath, const std::string& cause) {
            failed[devicePath] = cause;
        };
        std::string cause;
        try {
            // Background work: a person's calls of the other programs go first.
            OnDevice(
                "writing back " + folder, [&] { files_.Put(locals, folder, options); },
                TTurnPriority::Background);
        } catch (const TError& e) {
            cause = e.what(); // the confirmation, or the line: none counts as sent
            sent.clear();
        }
        for (const auto& [path, file] : files) {
            const std::string devicePath = TPlace(path).Path();
            if (sent.contains(devicePath)) {
                file->Dirty = false;
                file->OnDevice = true;
                file->Held = false;
                file->Unsent.clear();
                remembered_[path].Size.reset();
                Drop(path);
                Discard(path, file);
                continue;
            }
            file->Unsent = failed.contains(devicePath) ? failed[devicePath] : cause;
            file->Changed = now; // tried again after another quiet while
            log_(SafeLine("Not sent yet, tried again later: " + path + ": " + file->Unsent));
        }
        folders_[folder].ListedAt = now;
    }
    if (!due.empty())
        WriteStatus();
    return std::count_if(written_.begin(), written_.end(), [](const auto& w) { return w.second->Held; });
}

void TDeviceFs::KeepUnsent(const std::string& folder)
{
    for (const auto& [path, file] : written_) {
        if (!file->Held)
            continue;
        const std::string kept = folder + path;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(kept).parent_path(), error);
        if (!error)
            std::filesystem::copy_file(file->Local, kept, std::filesystem::copy_options::overwrite_existing,
                                       error);
        log_(SafeLine(error ? "Not sent to the device, and lost: " + path + ": " + error.message()
                            : "Not sent to the device: " + path + ", kept as " + kept));
    }
    // Told once: the mount is ending, nothing tries them again.
    for (auto& [path, file] : written_)
        file->Held = false;
    WriteStatus();
}

void TDeviceFs::WriteStatus() const
{
    if (config_.StatusFile.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    std::string text;
    for (const auto& [path, file] : written_) {
        if (file->Held) {
            // A clock time, which stays true while the list is not rewritten.
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::seconds(config_.WriteBackSeconds.value_or(0)) - (now - file->Changed));
            const std::time_t at = std::time(nullptr) + std::max<long>(0, left.count());
            char clock[16];
            std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&at));
            text += (file->Unsent.empty() ? "pending " : "retrying ") + path + " at " + clock +
                    (file->Unsent.empty() ? "" : " (not sent before: " + file->Unsent + ")") + "\n";
        } else if (file->Dirty && !file->Removed) {
            text += "open " + path + "\n";
        }
    }
    const std::string temporary = config_.StatusFile + ".new";
    try {
        SaveStringToFile(text, temporary);
        std::filesystem::rename(temporary, config_.StatusFile);
    } catch (const std::exception& e) {
        log_(SafeLine(std::string("Cannot list the sends to come: ") + e.what()));
    }
}

void TDeviceFs::Release(std::uint64_t handle)
{
    const auto found = open_.find(handle);
    if (found == open_.end())
        return;
    TOpenFile open = std::move(found->second);
    open_.erase(found);
    // A copy fetched for reading is kept, so that the next look into the
    // file (a file manager's, a thumbnailer's) costs no fetch. One nobody
    // reads any more stops where it is (the device hears a cancel), and what
    // came is kept as the file's head.
    if (open.Cached && IsCopying(*open.Cached) &&
        std::none_of(open_.begin(), open_.end(),
                     [&](const auto& other) { return other.second.Cached == open.Cached; })) {
        if (!CopyArrived()) {
            const std::lock_guard lock(copy_->Mutex);
            copy_->Cancelled = true;
            host_.CancelCopy();
        }
        AwaitCopy(); // one all in is only ending
    }
    if (open.Cached) {
        open.Cached->LastUse = ++closes_;
        open.Cached.reset();
        KeepWithinBudget();
    }
    if (!open.Written || --open.Written->Opens > 0)
        return;
    if (!open.Written->Failed && Holds(open.Path, *open.Written)) {
        open.Written->Held = true;
        open.Written->Changed = std::chrono::steady_clock::now();
        if (config_.WriteBackSeconds)
            WriteStatus();
        return;
    }
    if (open.Written->Dirty && !open.Written->Removed) {
        try {
            Send(open.Path, *open.Written);
        } catch (const TError&) {
            // Logged; nobody is left to tell.
        }
    }
    if (const auto written = written_.find(open.Path);
        written != written_.end() && written->second == open.Written)
        written_.erase(written);
    std::filesystem::remove_all(open.Written->Folder);
}

void TDeviceFs::Unlink(const std::string& path)
{
    if (hidden_.erase(path))
        return; // only the handles had it
    const TFound found = FindOrRaise(path);
    if (found.IsDirectory)
        Refuse(EISDIR, "Is a folder: " + path);
    bool onDevice = true;
    if (const auto written = written_.find(path); written != written_.end()) {
        const std::shared_ptr<TWriteFile> file = written->second;
        onDevice = file->OnDevice;
        file->Removed = true;
        Discard(path, file);
    }
    if (onDevice)
        OnDevice("deleting " + path, [&] { files_.Remove({TPlace(path).Path()}); });
    Drop(path);
    remembered_.erase(path);
}

void TDeviceFs::Rename(const std::string& from, const std::string& to, unsigned flags)
{
    if (IsFuseHiddenName(to) && IsOpen(from)) {
        Hide(from, to);
        return;
    }
    if (flags & RENAME_EXCHANGE)
        Refuse(EINVAL, "The device cannot exchange two files");
    if (ParentOf(from) != ParentOf(to))
        Refuse(EXDEV, "The device renames within a folder only");
    const std::string newName = NewName(to);
    const TFound source = FindOrRaise(from);
    if (from == to)
        return;
    SendHeld(from);
    std::shared_ptr<TWriteFile> written;
    if (const auto found = written_.find(from); found != written_.end())
        written = found->second;
    const bool held = written && written->Held && !written->OnDevice;
    if (written && written->Dirty && !held)
        Send(from, *written); // the device renames what it has
    const std::optional<TFound> target = Find(to);
    if (target) {
        if (flags & RENAME_NOREPLACE)
            Refuse(EEXIST, "Already there: " + to);
        if (target->IsDirectory)
            Refuse(source.IsDirectory ? EPERM : EISDIR, "Is a folder: " + to);
        if (source.IsDirectory)
            Refuse(ENOTDIR, "Not a folder: " + to);
    }
    if (held) {
        // Never on the device under its old name: sent straight under the
        // new one, which replaces the old file as a put does (write-back:
        // once quiet). The copy takes the new name, which the put goes by.
        const std::string local = written->Folder + "/" + newName;
        if (::rename(written->Local.c_str(), local.c_str()) != 0)
            Refuse(EIO, "Cannot rename " + written->Local + ": " + std::strerror(errno));
        written->Local = local;
        if (!config_.WriteBackSeconds)
            Send(to, *written);
        if (target)
            ForgetReplaced(to);
        if (config_.WriteBackSeconds) {
            written_.erase(from);
            written_[to] = written;
            written->Changed = std::chrono::steady_clock::now();
            WriteStatus();
        } else {
            written->Held = false;
            Discard(from, written);
        }
        if (const auto kept = remembered_.find(from); kept != remembered_.end()) {
            remembered_[to] = kept->second;
            remembered_[to].Size.reset();
            remembered_.erase(kept);
        }
        Drop(to);
        return;
    }
    // Replaced as an editor's save expects. The device refuses a rename onto
    // a name it has, so the old file moves aside first and is deleted only
    // once the new one has its name: a failed rename loses nothing.
    const auto targetWritten = written_.find(to);
    const bool targetOnDevice =
        target && (targetWritten == written_.end() || targetWritten->second->OnDevice);
    const std::string aside = targetOnDevice ? MoveAside(to) : "";
    if (!written || written->OnDevice) {
        try {
            OnDevice("renaming " + from, [&] { files_.Move(TPlace(from).Path(), newName); });
        } catch (const TError&) {
            if (!aside.empty())
                PutBack(aside, to);
            throw;
        }
    }
    if (target)
        ForgetReplaced(to);
    if (!aside.empty())
        DeleteAside(aside, to);
    if (written) {
        written_.erase(from);
        written_[to] = written;
    }
    for (auto& [handle, open] : open_)
        if (open.Path == from && !open.Detached)
            open.Path = to;
    if (const auto kept = remembered_.find(from); kept != remembered_.end()) {
        remembered_[to] = kept->second;
        remembered_.erase(kept);
    }
    Drop(from);
    Drop(to);
}

bool TDeviceFs::IsOpen(const std::string& path) const
{
    return std::any_of(open_.begin(), open_.end(),
                       [&](const auto& open) { return open.second.Path == path && !open.second.Detached; });
}

void TDeviceFs::Hide(const std::string& path, const std::string& hiddenPath)
{
    // The handles' copies are taken while the device still has the file.
    for (auto& [handle, open] : open_) {
        if (open.Path != path || open.Detached)
            continue;
        if (open.Written)
            Load(path, *open.Written);
        else if (!open.Cached || !open.Cached->Whole)
            open.Cached = FetchWhole(path);
    }
    Unlink(path);
    for (auto& [handle, open] : open_) {
        if (open.Path == path && !open.Detached) {
            open.Path = hiddenPath;
            open.Detached = true;
        }
    }
    hidden_.insert(hiddenPath);
}

struct stat TDeviceFs::HiddenAttributes(const std::string& hiddenPath)
{
    for (const auto& [handle, open] : open_) {
        if (open.Path != hiddenPath || !open.Detached)
            continue;
        struct stat st { };
        if (::fstat(open.Written ? open.Written->Fd.Get() : open.Cached->Fd.Get(), &st) != 0)
            break;
        st.st_mode = S_IFREG | 0644;
        st.st_nlink = 1;
        st.st_uid = ::getuid();
        st.st_gid = ::getgid();
        st.st_atim = st.st_mtim = st.st_ctim = started_;
        st.st_blksize = 4096;
        return st;
    }
    Refuse(ENOENT, "Deleted: " + hiddenPath);
}

std::string TDeviceFs::MoveAside(const std::string& path)
{
    const TPlace place(path);
    return OnDevice("moving " + path + " aside", [&] {
        const TSharedListing listing = Listing(place.Folder).Listing;
        const auto taken = [&](const std::string& name) {
            return std::any_of(listing->begin(), listing->end(),
                               [&](const auto& entry) { return UpperCase(entry.Name) == UpperCase(name); });
        };
        std::string aside = kAsidePrefix + place.Name;
        for (int n = 2; taken(aside); ++n)
            aside = kAsidePrefix + std::to_string(n) + "-" + place.Name;
        files_.Move(place.Path(), aside);
        Drop(path);
        return aside;
    });
}

void TDeviceFs::PutBack(const std::string& aside, const std::string& path)
{
    const TPlace place(path);
    try {
        OnDevice("putting " + path + " back", [&] {
            files_.Move(JoinDevicePath({place.Folder, aside}), place.Name);
        });
    } catch (const TError&) {
        log_(SafeLine("The old " + path + " is kept on the device as " + aside));
    }
}

void TDeviceFs::DeleteAside(const std::string& aside, const std::string& path)
{
    const TPlace place(path);
    try {
        OnDevice("deleting the old " + path, [&] { files_.Remove({JoinDevicePath({place.Folder, aside})}); });
    } catch (const TError&) {
        // The rename is done; only the old file is left over.
        log_(SafeLine("The old " + path + " is left on the device as " + aside));
    }
}

void TDeviceFs::ForgetReplaced(const std::string& path)
{
    if (const auto written = written_.find(path); written != written_.end()) {
        written->second->Removed = true;
        written_.erase(written);
    }
    Drop(path);
    remembered_.erase(path);
}

void TDeviceFs::MakeDirectory(const std::string& path)
{
    log_(SafeLine("mkdir " + path + " refused: the device cannot make folders"));
    Refuse(EPERM, "The device cannot make folders");
}

void TDeviceFs::RemoveDirectory(const std::string& path)
{
    log_(SafeLine("rmdir " + path + " refused: the device cannot remove folders"));
    Refuse(EPERM, "The device cannot remove folders");
}

void TDeviceFs::ChangeMode(const std::string& path, mode_t mode)
{
    FindOrRaise(path);
    remembered_[path].Mode = mode & 07777;
    SaveKept(true);
}

void TDeviceFs::ChangeOwner(const std::string& path, uid_t uid, gid_t gid)
{
    FindOrRaise(path);
    TRemembered& kept = remembered_[path];
    // As with chown, an id of -1 leaves that field as it was.
    if (uid != static_cast<uid_t>(-1))
        kept.Uid = uid;
    if (gid != static_cast<gid_t>(-1))
        kept.Gid = gid;
}

void TDeviceFs::SetTimes(const std::string& path, const timespec times[2])
{
    FindOrRaise(path);
    TRemembered& kept = remembered_[path];
    const auto set = [](std::optional<timespec>& field, const timespec& time) {
        if (time.tv_nsec == UTIME_OMIT)
            return;
        field = time.tv_nsec == UTIME_NOW ? Now() : time;
    };
    if (!times) {
        kept.Atime = kept.Mtime = Now();
        SaveKept(true);
        return;
    }
    set(kept.Atime, times[0]);
    set(kept.Mtime, times[1]);
    SaveKept(true);
}

struct statvfs TDeviceFs::FsStats() const
{
    // The device tells neither its size nor its free room.
    struct statvfs stats { };
    // Only the block sizes and the name limit are filled in; the counts of blocks and files stay
    // zero.
    stats.f_bsize = 4096;
    stats.f_frsize = 4096;
    stats.f_namemax = 255;
    return stats;
}
