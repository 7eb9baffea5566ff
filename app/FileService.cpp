#include "app/FileService.h"

#include "app/DevicePath.h"
#include "app/KeyCode.h"
#include "app/LocalSource.h"
#include "app/LocalTarget.h"
#include "app/ScreenBitmap.h"
#include "app/TransferJob.h"
#include "app/Wildcard.h"
#include "link/XModemServer.h"
#include "upgrade/UpgradeSystem.h"
#include "platform/Error.h"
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
        throw TError("The root \\ is not a file");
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
        throw TError("Not found on the device: " + JoinDevicePath(path));
    return *entry;
}

const TDeviceEntry& FileEntry(const TDeviceListing& listing, const TDevicePath& path)
{
    const TDeviceEntry& entry = Entry(listing, path);
    if (entry.IsDirectory())
        throw TError("Is a directory: " + JoinDevicePath(path));
    return entry;
}

// A local file as it goes to the device, under its own name; raises when it
// cannot be read, named there or announced, before anything is sent.
TLocalFile SendableFile(const std::string& local)
{
    const std::int64_t size = CheckReadableFile(local);
    const std::string name = std::filesystem::path(local).filename().string();
    if (name.find('\\') != std::string::npos)
        throw TError("No device name can hold \\, its separator: " + local);
    if (size > kMaxSendableSize)
        throw TError("File too large to send (over 4 GiB): " + local);
    return {local, name, size};
}

// Several files are one job; one file is part of the job around the call, if
// there is one, or a transfer of its own.
void OpenJob(std::optional<TTransferJob>& job, THost& host, const TJobInfo& info)
{
    if (info.Files > 1 || host.InJob())
        job.emplace(host, info);
}

// The text a transfer cancelled by the user ends with.
constexpr char kAbortedByUser[] = "Error (Aborted by user)";

// The receivers say "Aborted by user", the senders "aborted by user".
bool IsAbortedByUser(const std::string& failure)
{
    return failure.size() == std::strlen(kAbortedByUser) &&
           std::equal(failure.begin(), failure.end(), kAbortedByUser, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Runs the step of one file of a batch; a failure is raised again naming the
// file and what was done before it, a cancel saying what was done.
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
        throw TBatchError(error.what(), file, done, total, action);
    }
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
        throw TError("No device folder can have the name of " + local);
    return name;
}

} // namespace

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

TBatchError::TBatchError(const std::string& cause, std::string file, std::size_t done, std::size_t total,
                         std::string action)
    : TError(cause), File(std::move(file)), Done(done), Total(total), Action(std::move(action))
{
}

TBatchCancelled::TBatchCancelled(const std::string& cause, std::size_t done, std::size_t total,
                                 std::string action)
    : TCancelled(cause), Done(done), Total(total), Action(std::move(action))
{
}

std::string TBatchCancelled::Summary() const
{
    return "Cancelled: " + std::to_string(Done) + " of " + std::to_string(Total) + " files " +
           (Done == 1 ? "was " : "were ") + Action + ".";
}

std::string TBatchError::Summary() const
{
    const std::string cause = PlainCause(what());
    std::string text = cause.find(File) == std::string::npos ? File + ": " + cause : cause;
    if (Total > 1)
        text += "\n" + std::to_string(Done) + " of " + std::to_string(Total) + " files " +
                (Done == 1 ? "was " : "were ") + Action + " before it.";
    return text;
}

std::string PlainCause(const std::string& text)
{
    constexpr std::string_view kFrame = "Error (";
    if (text.starts_with(kFrame) && text.ends_with(')'))
        return text.substr(kFrame.size(), text.size() - kFrame.size() - 1);
    return text;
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
    const TDeviceListing& parent = Listing(path.Directory, false);
    const TDeviceEntry* entry = Find(parent, path.Name);
    if (!entry)
        throw TError("Not found on the device: " + folder);
    if (!entry->IsDirectory())
        throw TError("Not a directory: " + folder);
    return Fetch(folder);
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
    return Guarded([&] {
        const std::string folder = NormalizeDevicePath(directory);
        (void)Listing(folder); // which keeps it
        return *listings_.Find(folder);
    });
}

void TFileService::Get(const std::string& devicePath, const std::string& target,
                       const TTempNameFn& onTempName)
{
    Guarded([&] {
        const TDevicePath path = FilePath(devicePath);
        // The listing gives the size to expect.
        const TDeviceEntry& entry = FileEntry(Listing(path.Directory), path);
        GetItem({path.Directory, entry.Name, entry.Size, false}, target, onTempName);
    });
}

std::vector<TDeviceItem> TFileService::Resolve(const std::string& devicePath)
{
    return Guarded([&] {
        const TDevicePath path = SplitDevicePath(devicePath);
        if (path.Name.empty())
            return std::vector<TDeviceItem>{{"\\", "", 0, true}};
        std::vector<TDeviceItem> items;
        for (const TDeviceEntry& entry : Listing(path.Directory))
            if (HasWildcard(path.Name) ? MatchesWildcard(path.Name, entry.Name) : entry.Name == path.Name)
                items.push_back({path.Directory, entry.Name, entry.Size, entry.IsDirectory()});
        if (items.empty())
            throw TError(
                (HasWildcard(path.Name) ? "Nothing on the device matches " : "Not found on the device: ") +
                JoinDevicePath(path));
        return items;
    });
}

void TFileService::GetItem(const TDeviceItem& item, const std::string& target, const TTempNameFn& onTempName)
{
    if (item.IsDirectory)
        throw TError("Is a directory: " + item.Path());
    Guarded([&] {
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
        CheckTransfer(device_.GetFile(item.Name, receive, item.Size));
    });
}

void TFileService::GetFiles(const std::string& directory, const std::vector<TDeviceItem>& items,
                            const std::vector<std::string>& targets,
                            const std::function<void(std::size_t index)>& onArrived)
{
    if (targets.size() != items.size())
        throw TError("Every file needs its target");
    std::int64_t bytes = 0;
    for (const TDeviceItem& item : items)
        bytes += item.Size;
    Guarded([&] {
        // The job's dialog is up while the directory is entered, too.
        std::optional<TTransferJob> job;
        OpenJob(job, device_.Host(), {TJobDirection::FromDevice, items.size(), bytes});
        Enter(NormalizeDevicePath(directory));
        for (std::size_t i = 0; i < items.size(); ++i) {
            BatchStep(items[i].Path(), i, items.size(), "copied", [&] {
                if (job)
                    job->Next(items[i].Size);
                GetItem(items[i], targets[i]);
            });
            if (onArrived)
                onArrived(i);
        }
    });
}

TDeviceTree TFileService::ListTree(const TDeviceItem& folder, const std::string& localFolder)
{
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
                    throw TError("Is a directory: " + JoinDevicePath({device, entry->Name}));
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
                    throw TError("Not a folder on the device: " + target);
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
    std::optional<TTransferJob> job;
    OpenJob(job, device_.Host(), {TJobDirection::ToDevice, total, bytes});
    std::size_t done = 0;
    for (const TLocalTree::TGroup& group : tree.Groups) {
        // A cancel that came as a folder's last file went whole ends the job
        // before the next folder is even looked up.
        if (job && device_.Host().JobCancelled())
            throw TBatchCancelled("Error (Aborted by user)", done, total, "sent");
        try {
            Put(group.Files, group.Directory);
        } catch (const TBatchError& error) {
            throw TBatchError(error.what(), error.File, done + error.Done, total, error.Action);
        } catch (const TBatchCancelled& cancel) {
            throw TBatchCancelled(cancel.what(), done + cancel.Done, total, cancel.Action);
        } catch (const TCancelled& cancel) {
            if (total < 2)
                throw;
            throw TBatchCancelled(cancel.what(), done, total, "sent");
        }
        done += group.Files.size();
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

void TFileService::Put(const std::vector<TLocalFile>& files, const std::string& directory,
                       const TPutOptions& options)
{
    std::vector<std::string> names;
    for (const TLocalFile& file : files)
        names.push_back(file.Name);
    if (!options.Names.empty()) {
        names = options.Names;
        for (const std::string& name : names)
            if (!IsPlainFileName(name))
                throw TError("Not a name the device can hold: " + name);
    }
    // The driver files are stored under the device's own names: what is
    // checked and confirmed is the name the device will list.
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = TXModemServer::StoredName(names[i], files[i].Path);
        if (std::count(names.begin(), names.begin() + static_cast<long>(i), names[i]) > 0)
            throw TError("Two files would go to the device as " + names[i]);
    }
    Guarded([&] {
        const std::string normal = NormalizeDevicePath(directory);
        const TDeviceListing& listing = Listing(normal);
        std::vector<std::size_t> sent;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const TDeviceEntry* entry = Find(listing, names[i]);
            if (entry && entry->IsDirectory())
                throw TError("Is a directory: " + JoinDevicePath({normal, names[i]}));
            if (entry && options.SkipExisting) {
                if (options.OnSkipped)
                    options.OnSkipped(JoinDevicePath({normal, names[i]}));
                continue;
            }
            sent.push_back(i);
        }
        if (sent.empty())
            return;
        Enter(normal);
        listings_.Forget(normal);
        std::int64_t bytes = 0;
        for (const std::size_t i : sent)
            bytes += files[i].Size;
        std::optional<TTransferJob> job;
        OpenJob(job, device_.Host(), {TJobDirection::ToDevice, sent.size(), bytes});
        for (std::size_t n = 0; n < sent.size(); ++n) {
            const std::size_t i = sent[n];
            const std::string path = JoinDevicePath({normal, names[i]});
            BatchStep(path, n, sent.size(), "sent", [&] {
                if (job)
                    job->Next(files[i].Size);
                CheckTransfer(device_.PutFile(names[i], files[i]));
                CheckStillConnected("copying " + path);
            });
            if (options.OnSent)
                options.OnSent(path);
        }
        if (!device_.IsTcp())
            return;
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

void TFileService::CheckStillConnected(const std::string& what) const
{
    if (device_.IsTcp() && !device_.IsConnected())
        throw TError("Device closed the connection while " + what);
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
        std::optional<TTransferJob> job;
        OpenJob(job, device_.Host(), {TJobDirection::Delete, present.size(), 0});
        for (std::size_t n = 0; n < present.size(); ++n) {
            const TDevicePath& path = present[n];
            BatchStep(JoinDevicePath(path), n, present.size(), "deleted", [&] {
                if (job)
                    job->Next(0);
                Enter(path.Directory);
                listings_.Forget(path.Directory);
                device_.DeleteFile(path.Name);
                CheckStillConnected("deleting " + JoinDevicePath(path));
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
        throw TError("A new name must be a plain name, without \\ or / and not . or ..: " + newName);
    Guarded([&] {
        // The listing tells a missing name or a taken new name.
        const TDeviceListing& listing = Listing(path.Directory);
        Entry(listing, path);
        if (Find(listing, newName))
            throw TError("Already on the device: " + JoinDevicePath({path.Directory, newName}));
        Enter(path.Directory);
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
    TReceiveTarget receive(target);
    receive.OnTempName = onTempName;
    CheckTransfer(device_.CaptureScreen(receive));
    // The serial line brings the filler of the last block too.
    if (!device_.IsTcp())
        CutToScreenBitmap(target);
}

void TFileService::SendKey(std::uint32_t code)
{
    CheckKeyCode(code);
    device_.SendKey(code, 0);
}

void TFileService::Kill()
{
    Forget();
    device_.Kill();
}

void TFileService::CheckCanUpgrade() const
{
    if (device_.Busy())
        throw TError(std::string("Error (") + TXModemServer::kBusy + ")");
    // The boot loader speaks only on the serial line.
    if (device_.IsTcp())
        throw TError("Error (Upgrade needs a serial connection)");
}

void TFileService::Upgrade(const std::string& romFile)
{
    CheckRomFile(romFile);
    CheckCanUpgrade();
    Forget(); // the device restarts, or is left in its boot loader
    const TUpgradeOutcome outcome = UpgradeSystem(device_, romFile);
    if (outcome.Completed)
        return;
    if (outcome.Failure == kAbortedByUser)
        throw TCancelled(outcome.Failure);
    throw TError(outcome.Failure.empty() ? "Error (Upgrade not completed)" : outcome.Failure);
}

void TFileService::CheckTransfer(bool completed) const
{
    if (completed)
        return;
    const std::string& failure = device_.TransferFailure();
    if (IsAbortedByUser(failure))
        throw TCancelled(failure);
    throw TError(failure.empty() ? "Error (Transfer not completed)" : failure);
}
