#include "app/FileService.h"

#include "app/DevicePath.h"
#include "app/KeyCode.h"
#include "app/LocalSource.h"
#include "app/MountedSources.h"
#include "app/LocalTarget.h"
#include "app/MountPlace.h"
#include "app/PortDiagnosis.h"
#include "app/ScreenBitmap.h"
#include "app/TransferJob.h"
#include "app/Wildcard.h"
#include "link/XModemServer.h"
#include "upgrade/UpgradeSystem.h"
#include "platform/Error.h"
#include "platform/Stream.h"
#include "platform/Utils.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// The path of a file, not of the root.
TDevicePath FilePath(const std::string& devicePath)
{
    TDevicePath path = SplitDevicePath(devicePath);
    if (path.Name.empty())
        throw TDeviceError(TDeviceErrorKind::IsFolder, "The root \\ is not a file");
    return path;
}

// The entry of that name in listing; null when there is none.
const TDeviceEntry* Find(const TDeviceListing& listing, const std::string& name)
{
    for (const TDeviceEntry& entry : listing)
        if (entry.Name == name)
            return &entry;
    return nullptr;
}

// The entry of path's name in the listing of its directory.
const TDeviceEntry& Entry(const TDeviceListing& listing, const TDevicePath& path)
{
    const TDeviceEntry* entry = Find(listing, path.Name);
    if (!entry)
        throw TDeviceError(TDeviceErrorKind::NotFound, "Not found on the device: " + JoinDevicePath(path));
    return *entry;
}

const TDeviceEntry& FileEntry(const TDeviceListing& listing, const TDevicePath& path)
{
    const TDeviceEntry& entry = Entry(listing, path);
    if (entry.IsDirectory())
        throw TDeviceError(TDeviceErrorKind::IsFolder, "Is a directory: " + JoinDevicePath(path));
    return entry;
}

// A local file as it goes to the device, under its own name; raises when it
// cannot be read, named there or announced, before anything is sent.
TLocalFile SendableFile(const std::string& local)
{
    const std::int64_t size = CheckReadableFile(local);
    const std::string name = std::filesystem::path(local).filename().string();
    if (name.find('\\') != std::string::npos)
        throw TDeviceError(TDeviceErrorKind::BadName, "No device name can hold \\, its separator: " + local);
    if (size > kMaxSendableSize)
        throw TError("File too large to send (over 4 GiB): " + local);
    return {local, name, size};
}

// Runs the step of one file of a batch, done files before it of total; a
// failure is raised again naming the file and what was done before it, a
// cancel saying what was done.
template <typename Step>
void BatchStep(const std::string& file, std::size_t done, std::size_t total, const char* action, Step&& step)
{
    try {
        step();
    } catch (const TBatchCancelled&) {
        throw;
    } catch (const TCancelled& cancel) {
        if (total < 2)
            throw;
        throw TBatchCancelled(cancel.what(), done, total, action);
    } catch (const TBatchError&) {
        throw;
    } catch (const std::exception& error) {
        throw TBatchError(error.what(), file, done, total, action, KindOf(error));
    }
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// "a, b and c"
std::string Enumeration(const std::vector<std::string>& parts)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

std::string MissingFoldersText(const std::vector<std::string>& folders)
{
    const bool one = folders.size() == 1;
    return std::string("The device has no folder") + (one ? " " : "s ") + Enumeration(folders) +
           ", and cannot create folders: create " + (one ? "it" : "them") +
           " on the device first, then copy again";
}

std::string LocalJoin(const std::string& folder, const std::string& name)
{
    return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
}

// The name of a local folder, as its device folder must have it.
std::string FolderName(std::string local)
{
    while (local.size() > 1 && local.back() == '/')
        local.pop_back();
    const std::string name = std::filesystem::path(local).filename().string();
    if (!IsPlainFileName(name) || name.find('\\') != std::string::npos)
        throw TDeviceError(TDeviceErrorKind::BadName, "No device folder can have the name of " + local);
    return name;
}

// Over TCP/IP the device acknowledges nothing, so a put is confirmed either
// by the folder's listing, which waits out the device's pause before it, or
// by reading the files back, which has no pause: the read-back while the
// files are few and small enough to come back sooner than that listing.
constexpr std::size_t kReadBackMostFiles = 4;
constexpr std::int64_t kReadBackMostBytes = 256 * 1024;
// A file just stored is there to send back at once.
constexpr int kReadBackBeginMs = 2000;

// Whether the names can go into the folder's kept listing as they are: not
// where one differs from a listed name in case alone, which a device that
// takes them for one name would list under the old spelling.
bool ListableAsNamed(const TDeviceListing& listing, const std::vector<std::string>& names)
{
    return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return std::none_of(listing.begin(), listing.end(), [&](const TDeviceEntry& entry) {
            return entry.Name != name && UpperCase(entry.Name) == UpperCase(name);
        });
    });
}

} // namespace

// The job a call over files runs in: the one that runs already, or one of its
// own when the call has several files; none for one file alone.
class TFileService::TJobScope {
public:
    TJobScope(TFileService& files, const TJobInfo& info) : files_(files), job_(files.job_)
    {
        if (job_ || info.Files < 2)
            return;
        own_.emplace(info, files.observer_);
        job_ = files.job_ = &*own_;
    }
    ~TJobScope()
    {
        if (own_)
            files_.job_ = nullptr;
    }
    TJobScope(const TJobScope&) = delete;
    TJobScope& operator=(const TJobScope&) = delete;

    TTransferJob* Job() const { return job_; }
    // Files done before the one in flight and of how many, in the job, or
    // in the call when there is none.
    std::size_t Done(std::size_t inCall) const { return job_ ? job_->Done() : inCall; }
    std::size_t Total(std::size_t inCall) const { return job_ ? job_->Info().Files : inCall; }
    void Next(std::int64_t expectedBytes) const
    {
        if (job_)
            job_->Next(expectedBytes);
    }
    void FileDone() const
    {
        if (job_)
            job_->FileDone();
    }

private:
    TFileService& files_;
    TTransferJob* job_;
    std::optional<TTransferJob> own_;
};

// The turn of an outermost call on the device; the calls within it take none.
class TFileService::TTurnScope {
public:
    TTurnScope(TFileService& files, TDeviceActivity activity) : files_(files)
    {
        if (files_.turnDepth_ == 0 && files_.turns_)
            files_.BeginTurn(activity); // raises with no turn held
        ++files_.turnDepth_;
    }
    ~TTurnScope()
    {
        if (--files_.turnDepth_ == 0)
            files_.EndTurn();
    }
    TTurnScope(const TTurnScope&) = delete;
    TTurnScope& operator=(const TTurnScope&) = delete;

private:
    TFileService& files_;
};

void TFileService::InTurn(TDeviceActivity activity, const std::function<void()>& calls)
{
    const TTurnScope turn(*this, activity);
    calls();
}

void TFileService::BeginTurn(TDeviceActivity activity)
{
    turnActivity_ = activity;
    TTurnGrant grant;
    try {
        grant = turns_->BeginTurn(activity);
    } catch (const TDeviceError& error) {
        // The line's owner has gone: the line it lent is this program's to
        // use no more, and the next call opens a new one.
        if (error.Kind == TDeviceErrorKind::LineLost) {
            Forget();
            device_.HandleDisconnect();
        }
        throw;
    }
    holdingTurn_ = true;
    if (!grant.Changes.Empty())
        ++othersChanges_;
    if (grant.Changes.Everything) {
        Forget();
        return;
    }
    for (const std::string& folder : grant.Changes.Folders)
        listings_.Forget(folder);
    // Another program may have left the device in any folder: the next
    // command enters its own again.
    if (grant.OthersUsedLine) {
        current_.clear();
        device_.LineUsedElsewhere();
    }
}

void TFileService::EndTurn() noexcept
{
    if (!std::exchange(holdingTurn_, false))
        return;
    const TDeviceChanges changes = std::exchange(turnChanges_, {});
    try {
        turns_->EndTurn(changes);
    } catch (const std::exception&) {
        // the work is done; an owner of the line that has gone needs no word
    }
}

void TFileService::BetweenFiles(std::size_t done, std::size_t total, const char* action)
{
    if (!holdingTurn_ || !turns_->OthersWaiting())
        return;
    EndTurn();
    try {
        BeginTurn(turnActivity_);
    } catch (const TBatchCancelled&) {
        throw;
    } catch (const TCancelled& cancel) {
        throw TBatchCancelled(cancel.what(), done, total, action);
    }
}

void TFileService::Changed(const std::string& folder)
{
    turnChanges_.Add(folder);
}

void TFileService::ChangedEverything()
{
    turnChanges_.Everything = true;
}

void TFileService::AsOneJob(const TJobInfo& info, const std::function<void()>& calls)
{
    const TJobScope job(*this, info);
    calls();
}

TMissingFolders::TMissingFolders(std::vector<std::string> folders)
    : TError(MissingFoldersText(folders)), Folders(std::move(folders))
{
}

std::size_t TLocalTree::FileCount() const
{
    std::size_t count = 0;
    for (const TGroup& group : Groups)
        count += group.Files.size();
    return count;
}

void CheckRomFile(const std::string& path)
{
    if (CheckReadableFile(path) == 0)
        throw TError("Empty ROM upgrade file: " + path);
}

std::string TDeviceItem::Path() const
{
    return JoinDevicePath({Directory, Name});
}

template <typename Call>
decltype(auto) TFileService::Guarded(Call&& call)
{
    // A call begins with nothing entered yet; a call within it goes on.
    if (depth_++ == 0)
        enteredInCall_ = false;
    const struct TLeave {
        int& depth;
        ~TLeave() { --depth; }
    } leave{depth_};
    try {
        return call();
    } catch (const TLinkError& failure) {
        Forget();
        throw DeviceErrorOf(failure, device_); // told by its kind from here on
    } catch (...) {
        Forget();
        throw;
    }
}

void TFileService::Forget()
{
    listings_.Clear();
    current_.clear();
}

void TFileService::Forget(const std::string& directory)
{
    listings_.Forget(NormalizeDevicePath(directory));
}

// A folder is listed only once it is known to be there: its parent's listing
// shows it (kept, or listed on the way from the root). The device refuses a
// change to a folder it lacks, and the refusal must not pass unnoticed: over
// TCP/IP it says nothing (or drops the connection), and the listing that
// follows would be the old folder's. On a serial line, in Tessel mode, it
// refuses the command packet until the program gives up, so there a folder
// whose parent is not known yet is listed straight away, and only when that
// fails is the path walked from the root to say what is missing.
const TDeviceListing& TFileService::Listing(const std::string& folder, bool direct)
{
    if (const TSharedListing* known = listings_.Find(folder))
        return **known;
    if (folder == "\\")
        return Fetch(folder);
    const TDevicePath path = SplitDevicePath(folder);
    if (direct && !listings_.Find(path.Directory) && !device_.IsTcp() && device_.TesselMode) {
        try {
            return Fetch(folder);
        } catch (const TError&) {
            if (!device_.IsConnected())
                throw;
            Forget();
        }
    }
    CheckListed(folder);
    return Fetch(folder);
}

void TFileService::CheckListed(const std::string& folder)
{
    const TDevicePath path = SplitDevicePath(folder);
    const TDeviceEntry* entry = Find(Listing(path.Directory, false), path.Name);
    if (!entry)
        throw TDeviceError(TDeviceErrorKind::NotFound, "Not found on the device: " + folder);
    if (!entry->IsDirectory())
        throw TDeviceError(TDeviceErrorKind::NotFolder, "Not a directory: " + folder);
}

const TDeviceListing& TFileService::Fetch(const std::string& folder)
{
    TDeviceListing entries;
    current_.clear();
    device_.ListDir(folder, entries);
    current_ = folder;
    enteredInCall_ = true;
    return *listings_.Keep(folder, std::move(entries));
}

void TFileService::Enter(const std::string& folder)
{
    const auto entered = [&] { return current_ == folder && (enteredInCall_ || !options_.ChangeDirFirst); };
    if (entered())
        return;
    (void)Listing(folder); // lists it when not known yet, which leaves it current
    if (entered())
        return;
    current_.clear();
    device_.ChangeDir(folder);
    current_ = folder;
    enteredInCall_ = true;
}

TSharedListing TFileService::List(const std::string& directory)
{
    const TTurnScope turn(*this, TDeviceActivity::Listing);
    return Guarded([&] {
        const std::string folder = NormalizeDevicePath(directory);
        (void)Listing(folder); // which keeps it
        return *listings_.Find(folder);
    });
}

TSharedListing TFileService::ListAgain(const std::string& directory)
{
    const TTurnScope turn(*this, TDeviceActivity::Listing);
    return Guarded([&] {
        const std::string folder = NormalizeDevicePath(directory);
        if (!listings_.Find(folder)) {
            (void)Listing(folder); // never listed: found as any other
            return *listings_.Find(folder);
        }
        // Its parent's kept listing says whether it is still there; without
        // one, its own listing says it was.
        if (folder != "\\" && listings_.Find(SplitDevicePath(folder).Directory))
            CheckListed(folder);
        (void)Fetch(folder);
        return *listings_.Find(folder);
    });
}

void TFileService::Get(const std::string& devicePath, const std::string& target,
                       const TTempNameFn& onTempName)
{
    RefuseMountedTargets({target});
    const TTurnScope turn(*this, TDeviceActivity::Copying);
    Guarded([&] {
        const TDevicePath path = FilePath(devicePath);
        // The listing gives the size to expect.
        const TDeviceEntry& entry = FileEntry(Listing(path.Directory), path);
        GetItem({path.Directory, entry.Name, entry.Size, false}, target, onTempName);
    });
}

std::vector<TDeviceItem> TFileService::Resolve(const std::string& devicePath)
{
    const TTurnScope turn(*this, TDeviceActivity::Listing);
    return Guarded([&] {
        const TDevicePath path = SplitDevicePath(devicePath);
        if (path.Name.empty())
            return std::vector<TDeviceItem>{{"\\", "", 0, true}};
        std::vector<TDeviceItem> items;
        for (const TDeviceEntry& entry : Listing(path.Directory))
            if (HasWildcard(path.Name) ? MatchesWildcard(path.Name, entry.Name) : entry.Name == path.Name)
                items.push_back({path.Directory, entry.Name, entry.Size, entry.IsDirectory()});
        if (items.empty())
            throw TDeviceError(
                TDeviceErrorKind::NotFound,
                (HasWildcard(path.Name) ? "Nothing on the device matches " : "Not found on the device: ") +
                    JoinDevicePath(path));
        return items;
    });
}

void TFileService::GetItem(const TDeviceItem& item, const std::string& target, const TTempNameFn& onTempName)
{
    if (item.IsDirectory)
        throw TDeviceError(TDeviceErrorKind::IsFolder, "Is a directory: " + item.Path());
    RefuseMountedTargets({target});
    const TTurnScope turn(*this, TDeviceActivity::Copying);
    const bool copied = Guarded([&] {
        Enter(NormalizeDevicePath(item.Directory));
        TReceiveTarget receive(target);
        receive.OnTempName = onTempName;
        // Legacy sizes count the object's nibbles, not the bytes of its transfer.
        if (device_.TesselMode) {
            // A copy announced longer than its listing is refused before it
            // fills a disk; one announced shorter is read to its end, which
            // keeps the connection in step, and refused there.
            receive.Announced = [&](std::int64_t size) {
                if (size > item.Size)
                    throw TError("Copy of " + item.Path() + " refused: the device announces " +
                                 std::to_string(size) + " bytes, but lists the file at " +
                                 std::to_string(item.Size) + " bytes");
            };
            receive.Accept = [&](std::int64_t size) {
                if (size < item.Size)
                    throw TError("Incomplete copy of " + item.Path() + ": " + std::to_string(size) + " of " +
                                 std::to_string(item.Size) + " bytes arrived");
                if (size > item.Size)
                    throw TError("Copy of " + item.Path() + " not kept: the device sent " +
                                 std::to_string(size) + " bytes, but lists the file at " +
                                 std::to_string(item.Size) + " bytes");
            };
        }
        return device_.GetFile(item.Name, receive, item.Size);
    });
    // A cancelled copy changed no file on the device: its listings stand
    // (the folder it is in is asked again, as after any failure).
    if (!copied && device_.TransferEnd() == TTransferEnd::Cancelled) {
        current_.clear();
        throw TCancelled();
    }
    Guarded([&] { CheckTransfer(copied); });
}

void TFileService::GetFiles(const std::string& directory, const std::vector<TDeviceItem>& items,
                            const std::vector<std::string>& targets,
                            const std::function<void(std::size_t index)>& onArrived)
{
    TGetOptions options;
    options.OnArrived = onArrived;
    GetFiles(directory, items, targets, options);
}

void TFileService::GetFiles(const std::string& directory, const std::vector<TDeviceItem>& items,
                            const std::vector<std::string>& targets, const TGetOptions& options)
{
    if (targets.size() != items.size())
        throw TError("Every file needs its target");
    RefuseMountedTargets(targets);
    std::vector<std::size_t> wanted;
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (options.Policy.SkipExisting && Exists(targets[i])) {
            if (options.OnSkipped)
                options.OnSkipped(i);
            continue;
        }
        wanted.push_back(i);
        bytes += items[i].Size;
    }
    const TTurnScope turn(*this, TDeviceActivity::Copying);
    Guarded([&] {
        // The job's dialog is up while the directory is entered, too.
        const TJobScope job(*this, {TJobDirection::FromDevice, wanted.size(), bytes});
        Enter(NormalizeDevicePath(directory));
        for (std::size_t n = 0; n < wanted.size(); ++n) {
            if (n > 0)
                BetweenFiles(job.Done(n), job.Total(wanted.size()), "copied");
            const std::size_t i = wanted[n];
            const TDeviceItem& item = items[i];
            const auto receive = [&](const std::string& path) { GetItem(item, path, options.OnTempName); };
            try {
                BatchStep(item.Path(), job.Done(n), job.Total(wanted.size()), "copied", [&] {
                    job.Next(item.Size);
                    if (options.Deliver)
                        options.Deliver(targets[i], item.Name, receive);
                    else
                        receive(targets[i]);
                    job.FileDone();
                });
            } catch (const TBatchError& error) {
                // A lost connection ends the batch whatever the policy.
                if (options.Policy.OnFailure == TOnFailure::Stop || !device_.IsConnected())
                    throw;
                if (options.OnFailed)
                    options.OnFailed(i, error.what());
                continue;
            }
            if (options.OnArrived)
                options.OnArrived(i);
        }
    });
}

TDeviceTree TFileService::ListTree(const TDeviceItem& folder, const std::string& localFolder)
{
    const TTurnScope turn(*this, TDeviceActivity::Listing);
    return Guarded([&] {
        TDeviceTree tree;
        tree.Directory = NormalizeDevicePath(folder.Path());
        // A folder's entries are listed before those of the folders in it.
        const std::function<void(const TDeviceItem&, const std::string&)> walk =
            [&](const TDeviceItem& item, const std::string& local) {
                const std::string path = NormalizeDevicePath(item.Path());
                tree.Folders.push_back(local);
                std::vector<TDeviceItem> folders;
                for (const TDeviceEntry& entry : Listing(path)) {
                    TDeviceItem child{path, entry.Name, entry.Size, entry.IsDirectory()};
                    if (!IsPlainFileName(entry.Name))
                        tree.Refused.push_back(std::move(child));
                    else if (child.IsDirectory)
                        folders.push_back(std::move(child));
                    else {
                        tree.Targets.push_back(LocalJoin(local, entry.Name));
                        tree.Files.push_back(std::move(child));
                    }
                }
                for (const TDeviceItem& child : folders)
                    walk(child, LocalJoin(local, child.Name));
            };
        if (folder.Name.empty())
            walk(folder, localFolder);
        else if (!IsPlainFileName(folder.Name))
            tree.Refused.push_back(folder);
        else
            walk(folder, LocalJoin(localFolder, folder.Name));
        return tree;
    });
}

void TFileService::GetTree(const TDeviceTree& tree, const std::function<void(std::size_t index)>& onArrived)
{
    MakeLocalFolders(tree.Folders);
    GetFiles(tree.Directory, tree.Files, tree.Targets, onArrived);
}

TLocalTree TFileService::PlanPut(const std::vector<std::string>& localPaths, const std::string& directory)
{
    RefuseMountedSources(localPaths);
    TLocalTree tree;
    std::vector<std::string> missing;
    // A local folder is followed into the device folder of its name; one the
    // device lacks is told, and nothing below it looked for.
    const std::function<void(const std::vector<std::string>&, const std::string&)> plan =
        [&](const std::vector<std::string>& locals, const std::string& device) {
            std::vector<std::string> files, folders;
            for (const std::string& local : locals) {
                std::error_code ec;
                const auto status = std::filesystem::symlink_status(local, ec);
                if (std::filesystem::is_directory(status))
                    folders.push_back(local);
                else
                    files.push_back(local);
            }
            TLocalTree::TGroup group{device, SendableFiles(files)};
            const TDeviceListing& listing = Listing(device);
            for (const TLocalFile& file : group.Files) {
                const TDeviceEntry* entry = Find(listing, file.Name);
                if (entry && entry->IsDirectory())
                    throw TDeviceError(TDeviceErrorKind::IsFolder,
                                       "Is a directory: " + JoinDevicePath({device, entry->Name}));
            }
            if (!group.Files.empty())
                tree.Groups.push_back(std::move(group));
            // Each folder is looked up in this listing before any below it is listed.
            std::vector<std::pair<std::string, std::string>> found; // local folder, device folder
            for (const std::string& folder : folders) {
                const std::string name = FolderName(folder);
                const std::string target = JoinDevicePath({device, name});
                const TDeviceEntry* entry = Find(listing, name);
                if (entry && !entry->IsDirectory())
                    throw TDeviceError(TDeviceErrorKind::NotFolder, "Not a folder on the device: " + target);
                if (entry)
                    found.emplace_back(folder, target);
                else
                    missing.push_back(target);
            }
            for (const auto& [folder, target] : found) {
                std::vector<std::string> inside;
                std::error_code ec;
                for (const auto& item : std::filesystem::directory_iterator(folder, ec))
                    inside.push_back(item.path().string());
                if (ec)
                    throw TError("Cannot read the folder " + folder + ": " + ec.message());
                std::sort(inside.begin(), inside.end());
                plan(inside, NormalizeDevicePath(target));
            }
        };
    const TTurnScope turn(*this, TDeviceActivity::Listing);
    Guarded([&] { plan(localPaths, NormalizeDevicePath(directory)); });
    if (!missing.empty())
        throw TMissingFolders(missing);
    return tree;
}

void TFileService::PutTree(const TLocalTree& tree)
{
    const std::size_t total = tree.FileCount();
    // The folders' files are one job: one progress display and one Cancel
    // for the whole tree, as for a copy of many files.
    std::int64_t bytes = 0;
    for (const TLocalTree::TGroup& group : tree.Groups)
        for (const TLocalFile& file : group.Files)
            bytes += file.Size;
    // Each folder's Put counts its files in the one job, so a failure or a
    // cancel in any of them says how far the whole tree came.
    // Files in a linkbench mount are read out before the line is taken.
    std::vector<TLocalFile> files;
    for (const TLocalTree::TGroup& group : tree.Groups)
        files.insert(files.end(), group.Files.begin(), group.Files.end());
    const TMountedSources copies(files);
    const TJobScope job(*this, {TJobDirection::ToDevice, total, bytes});
    const TTurnScope turn(*this, TDeviceActivity::Sending);
    auto file = files.begin();
    for (std::size_t g = 0; g < tree.Groups.size(); ++g) {
        const TLocalTree::TGroup& planned = tree.Groups[g];
        const TLocalTree::TGroup group{planned.Directory,
                                       {file, file + static_cast<long>(planned.Files.size())}};
        file += static_cast<long>(planned.Files.size());
        // A cancel that came as a folder's last file went whole ends the job
        // before the next folder is even looked up.
        if (const TTransferJob* running = job.Job(); running && running->Cancelled())
            throw TBatchCancelled(kAbortedByUser, running->Done(), running->Info().Files, "sent");
        if (g > 0)
            BetweenFiles(job.Done(0), job.Total(total), "sent");
        Put(group.Files, group.Directory);
    }
}

std::vector<TLocalFile> TFileService::SendableFiles(const std::vector<std::string>& localPaths)
{
    std::vector<TLocalFile> files;
    for (const std::string& local : localPaths) {
        const TLocalFile& file = files.emplace_back(SendableFile(local));
        if (std::count_if(files.begin(), files.end(),
                          [&](const TLocalFile& f) { return f.Name == file.Name; }) > 1)
            throw TError("Two files would go to the device as " + file.Name);
    }
    return files;
}

std::vector<std::string> TFileService::SendableNames(const std::vector<std::string>& localPaths)
{
    std::vector<std::string> names;
    for (const TLocalFile& file : SendableFiles(localPaths))
        names.push_back(file.Name);
    return names;
}

void TFileService::Put(const std::vector<std::string>& localPaths, const std::string& directory,
                       const TPutOptions& options)
{
    Put(SendableFiles(localPaths), directory, options);
}

void TFileService::Put(const std::vector<TLocalFile>& examined, const std::string& directory,
                       const TPutOptions& options)
{
    // Files in a linkbench mount are read out before the line is taken (a
    // tree's were, before its turn).
    std::vector<TLocalFile> files = examined;
    const TMountedSources copies(files);
    std::vector<std::string> names;
    for (const TLocalFile& file : files)
        names.push_back(file.Name);
    if (!options.Names.empty()) {
        names = options.Names;
        for (const std::string& name : names)
            if (!IsPlainFileName(name))
                throw TDeviceError(TDeviceErrorKind::BadName, "Not a name the device can hold: " + name);
    }
    // The driver files are stored under the device's own names: what is
    // checked and confirmed is the name the device will list.
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = TXModemServer::StoredName(names[i], files[i].Path);
        if (std::count(names.begin(), names.begin() + static_cast<long>(i), names[i]) > 0)
            throw TError("Two files would go to the device as " + names[i]);
    }
    const TTurnScope turn(*this, TDeviceActivity::Sending);
    Guarded([&] {
        const std::string normal = NormalizeDevicePath(directory);
        const TDeviceListing& listing = Listing(normal);
        std::vector<std::size_t> sent;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const TDeviceEntry* entry = Find(listing, names[i]);
            if (entry && entry->IsDirectory())
                throw TDeviceError(TDeviceErrorKind::IsFolder,
                                   "Is a directory: " + JoinDevicePath({normal, names[i]}));
            if (entry && options.Policy.SkipExisting) {
                if (options.OnSkipped)
                    options.OnSkipped(JoinDevicePath({normal, names[i]}));
                continue;
            }
            sent.push_back(i);
        }
        if (sent.empty())
            return;
        std::int64_t bytes = 0;
        std::vector<std::string> sentNames;
        for (const std::size_t i : sent) {
            bytes += files[i].Size;
            sentNames.push_back(names[i]);
        }
        const TSharedListing before = *listings_.Find(normal);
        const bool readBack = device_.IsTcp() && device_.TesselMode && sent.size() <= kReadBackMostFiles &&
                              bytes <= kReadBackMostBytes && ListableAsNamed(*before, sentNames);
        const std::size_t othersChanged = othersChanges_;
        const TJobScope job(*this, {TJobDirection::ToDevice, sent.size(), bytes});
        std::vector<std::size_t> stored; // of those sent, the ones that went
        for (std::size_t n = 0; n < sent.size(); ++n) {
            if (n > 0)
                BetweenFiles(job.Done(n), job.Total(sent.size()), "sent");
            const std::size_t i = sent[n];
            const std::string path = JoinDevicePath({normal, names[i]});
            try {
                BatchStep(path, job.Done(n), job.Total(sent.size()), "sent", [&] {
                    job.Next(files[i].Size);
                    // Entered again after another program had the line.
                    Enter(normal);
                    Changed(normal);
                    listings_.Forget(normal);
                    CheckTransfer(device_.PutFile(names[i], files[i]));
                    CheckStillConnected("copying " + path);
                    if (readBack)
                        ReadBack(path, files[i]);
                    job.FileDone();
                });
            } catch (const TBatchError& error) {
                // A lost connection ends the batch whatever the policy.
                if (options.Policy.OnFailure == TOnFailure::Stop || !device_.IsConnected())
                    throw;
                if (options.OnFailed)
                    options.OnFailed(path, error.what());
                continue;
            }
            stored.push_back(i);
            if (options.OnSent)
                options.OnSent(path);
        }
        // The listing before, with these files, unless another program
        // changed the device between them.
        if (readBack && stored.size() == sent.size() && othersChanges_ == othersChanged) {
            KeepStored(normal, *before, sentNames, files, sent);
            return;
        }
        sent = std::move(stored);
        if (!device_.IsTcp())
            return;
        if (readBack)
            return; // each file that went was read back; the folder is listed when asked for
        const TDeviceListing& after = Fetch(normal);
        for (const std::size_t i : sent) {
            const std::int64_t size = files[i].Size;
            const TDeviceEntry* entry = Find(after, names[i]);
            if (!entry)
                throw TError("Not stored on the device: " + JoinDevicePath({normal, names[i]}));
            if (device_.TesselMode && entry->Size != size)
                throw TError("Not stored whole on the device: " + JoinDevicePath({normal, names[i]}) + " (" +
                             std::to_string(entry->Size) + " of " + std::to_string(size) + " bytes)");
        }
    });
}

void TFileService::RefuseMountedSources(const std::vector<std::string>& localPaths) const
{
    if (!turns_)
        return;
    for (const std::string& local : localPaths)
        if (!LinkbenchMountHolding(local).empty())
            throw TError("Cannot send " + local +
                         " from the device's own mounted folder: copy it to a folder of this computer first");
}

void TFileService::RefuseMountedTargets(const std::vector<std::string>& targets) const
{
    if (!turns_)
        return;
    for (const std::string& target : targets) {
        const std::string mount = LinkbenchMountHolding(target);
        if (!mount.empty())
            throw TDeviceError(TDeviceErrorKind::Other, "Cannot copy into " + target +
                                                            ", in the device's own mounted folder " + mount +
                                                            ": choose a folder of this computer");
    }
}

void TFileService::ReadBack(const std::string& devicePath, const TLocalFile& file)
{
    // Compared as it comes in: nothing is written, and the copy is read to
    // its end whatever it holds, which keeps the connection in step.
    TFileStream local(file.Path);
    std::vector<char> sentBytes;
    std::int64_t compared = 0;
    std::string wrong; // what the device holds instead, once known
    TReceiveTarget back(file.Path);
    back.BeginMs = kReadBackBeginMs;
    back.Announced = [&](std::int64_t size) {
        if (size > file.Size) {
            wrong = std::to_string(size) + " bytes where " + std::to_string(file.Size) + " were sent";
            throw TError(wrong);
        }
    };
    back.Bytes = [&](std::string_view bytes) {
        const auto count = static_cast<std::int64_t>(bytes.size());
        sentBytes.resize(bytes.size());
        const std::int64_t read = local.Read(sentBytes.data(), std::min(count, file.Size - compared));
        const auto at = std::mismatch(bytes.begin(), bytes.begin() + read, sentBytes.begin()).first;
        if (at != bytes.end()) {
            wrong = "other bytes from byte " + std::to_string(compared + (at - bytes.begin()));
            throw TError(wrong);
        }
        compared += count;
    };
    back.Accept = [&](std::int64_t size) {
        if (size != file.Size) {
            wrong = std::to_string(size) + " of " + std::to_string(file.Size) + " bytes";
            throw TError(wrong);
        }
    };
    const std::string unconfirmed =
        "Not confirmed as stored on the device: " + devicePath + ", since reading it back failed: ";
    bool confirmed = false;
    try {
        const std::string name = SplitDevicePath(devicePath).Name;
        confirmed = device_.GetFile(name, back, file.Size, "Checking " + name);
    } catch (const TLinkError& failure) {
        // The command itself did not go: a device that hung up after the put.
        const TDeviceError error = DeviceErrorOf(failure, device_);
        throw TDeviceError(error.Kind, unconfirmed + error.what(), error.Hint);
    }
    if (!wrong.empty())
        throw TError("Not stored as sent on the device: " + devicePath + " (it holds " + wrong + ")");
    if (confirmed)
        return;
    if (device_.TransferEnd() == TTransferEnd::Cancelled)
        throw TCancelled();
    throw TDeviceError(device_.TransferEnd() == TTransferEnd::LineLost ? TDeviceErrorKind::LineLost
                                                                       : TDeviceErrorKind::Other,
                       unconfirmed + device_.TransferFailure());
}

void TFileService::KeepStored(const std::string& folder, const TDeviceListing& before,
                              const std::vector<std::string>& names, const std::vector<TLocalFile>& files,
                              const std::vector<std::size_t>& sent)
{
    // The device holds each file as read back: the listing it would give is
    // the one before with these sizes, and a new name added at its end.
    TDeviceListing entries = before;
    for (std::size_t n = 0; n < sent.size(); ++n) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const TDeviceEntry& e) { return e.Name == names[n]; });
        if (entry != entries.end())
            entry->Size = files[sent[n]].Size;
        else
            entries.push_back({names[n], files[sent[n]].Size, TEntryKind::File});
    }
    (void)listings_.Keep(folder, std::move(entries));
}

void TFileService::CheckStillConnected(const std::string& what) const
{
    if (device_.IsTcp() && !device_.IsConnected())
        throw TDeviceError(TDeviceErrorKind::LineLost, "Device closed the connection while " + what);
}

std::vector<std::string> TFileService::Remove(const std::vector<std::string>& devicePaths, bool skipMissing)
{
    std::vector<TDevicePath> paths;
    for (const std::string& devicePath : devicePaths) {
        const TDevicePath path = FilePath(devicePath);
        // A file named twice is deleted once: the device would refuse the second.
        if (std::none_of(paths.begin(), paths.end(),
                         [&](const TDevicePath& p) { return JoinDevicePath(p) == JoinDevicePath(path); }))
            paths.push_back(path);
    }
    const TTurnScope turn(*this, TDeviceActivity::Deleting);
    return Guarded([&] {
        // Every name is looked up before any is deleted.
        std::vector<std::string> missing;
        std::vector<TDevicePath> present;
        for (const TDevicePath& path : paths) {
            const TDeviceListing& listing = Listing(path.Directory);
            if (skipMissing && !Find(listing, path.Name)) {
                missing.push_back(JoinDevicePath(path));
                continue;
            }
            FileEntry(listing, path);
            present.push_back(path);
        }
        // Several deletes are one job, shown as "File N of M" with Cancel.
        const TJobScope job(*this, {TJobDirection::Delete, present.size(), 0});
        for (std::size_t n = 0; n < present.size(); ++n) {
            if (n > 0)
                BetweenFiles(job.Done(n), job.Total(present.size()), "deleted");
            const TDevicePath& path = present[n];
            BatchStep(JoinDevicePath(path), job.Done(n), job.Total(present.size()), "deleted", [&] {
                job.Next(0);
                Enter(path.Directory);
                Changed(path.Directory);
                listings_.Forget(path.Directory);
                device_.DeleteFile(path.Name);
                CheckStillConnected("deleting " + JoinDevicePath(path));
                job.FileDone();
            });
        }
        if (device_.IsTcp()) {
            // The device says nothing either way; its listing must show the change.
            std::map<std::string, const TDeviceListing*> after;
            for (const TDevicePath& path : present) {
                auto [listing, fresh] = after.try_emplace(path.Directory);
                if (fresh)
                    listing->second = &Fetch(path.Directory);
                if (Find(*listing->second, path.Name))
                    throw TError("Still on the device after deleting: " + JoinDevicePath(path));
            }
        }
        return missing;
    });
}

void TFileService::Move(const std::string& devicePath, const std::string& newName)
{
    const TDevicePath path = FilePath(devicePath);
    if (!IsPlainFileName(newName))
        throw TDeviceError(TDeviceErrorKind::BadName,
                           "A new name must be a plain name, without \\ or / and not . or ..: " + newName);
    const TTurnScope turn(*this, TDeviceActivity::Renaming);
    Guarded([&] {
        // The listing tells a missing name or a taken new name.
        const TDeviceListing& listing = Listing(path.Directory);
        Entry(listing, path);
        if (Find(listing, newName))
            throw TDeviceError(TDeviceErrorKind::Exists,
                               "Already on the device: " + JoinDevicePath({path.Directory, newName}));
        Enter(path.Directory);
        Changed(path.Directory);
        listings_.Forget(path.Directory);
        device_.RenameFile(path.Name, newName);
        CheckStillConnected("renaming " + JoinDevicePath(path));
        if (device_.IsTcp()) {
            const TDeviceListing& after = Fetch(path.Directory);
            if (Find(after, path.Name) || !Find(after, newName))
                throw TError("Not renamed on the device: " + JoinDevicePath(path));
        }
    });
}

void TFileService::CaptureScreen(const std::string& target, const TTempNameFn& onTempName)
{
    RefuseMountedTargets({target});
    const TTurnScope turn(*this, TDeviceActivity::Screen);
    Guarded([&] {
        TReceiveTarget receive(target);
        receive.OnTempName = onTempName;
        CheckTransfer(device_.CaptureScreen(receive));
        // The serial line brings the filler of the last block too.
        if (!device_.IsTcp())
            CutToScreenBitmap(target);
    });
}

void TFileService::SendKey(std::uint32_t code)
{
    CheckKeyCode(code);
    const TTurnScope turn(*this, TDeviceActivity::Keys);
    Forget(); // a key may run anything on the device, which may change its files
    ChangedEverything();
    Guarded([&] { device_.SendKey(code, 0); });
}

void TFileService::Kill()
{
    {
        const TTurnScope turn(*this, TDeviceActivity::Stopping);
        Forget();
        ChangedEverything();
        Guarded([&] { device_.Kill(); });
    }
    if (OnNotice)
        OnNotice(kKilledNotice.Caption, kKilledNotice.Text);
}

void TFileService::CheckCanUpgrade() const
{
    if (device_.Busy())
        throw TDeviceError(TDeviceErrorKind::Busy, std::string("Error (") + TXModemServer::kBusy + ")");
    // The boot loader speaks only on the serial line.
    if (device_.IsTcp())
        throw TError("Error (Upgrade needs a serial connection)");
}

void TFileService::Upgrade(const std::string& romFile)
{
    CheckRomFile(romFile);
    CheckCanUpgrade();
    const TTurnScope turn(*this, TDeviceActivity::Upgrading);
    Forget(); // the device restarts, or is left in its boot loader
    ChangedEverything();
    const TUpgradeOutcome outcome = Guarded([&] { return UpgradeSystem(device_, romFile); });
    if (outcome.Completed())
        return;
    if (outcome.End == TTransferEnd::Cancelled)
        throw TCancelled();
    throw TDeviceError(TDeviceErrorKind::Other,
                       outcome.Failure.empty() ? "Error (Upgrade not completed)" : outcome.Failure);
}

void TFileService::CheckTransfer(bool completed) const
{
    if (completed)
        return;
    const std::string& failure = device_.TransferFailure();
    switch (device_.TransferEnd()) {
    case TTransferEnd::Cancelled:
        throw TCancelled();
    case TTransferEnd::LineLost:
        throw TDeviceError(TDeviceErrorKind::LineLost, failure);
    default:
        throw TDeviceError(TDeviceErrorKind::Other,
                           failure.empty() ? "Error (Transfer not completed)" : failure);
    }
}
