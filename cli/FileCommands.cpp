// ls, get, put, rm and mv: the device's files.

#include "cli/Commands.h"

#include "app/DevicePath.h"
#include "app/FileService.h"
#include "app/LocalTarget.h"
#include "app/LocalTargetKind.h"
#include "app/Wildcard.h"
#include "cli/Delivery.h"
#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "cli/ScratchFolder.h"
#include "cli/Session.h"
#include "platform/Utils.h"

#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char KindLetter(TEntryKind kind)
{
    switch (kind) {
    case TEntryKind::Directory:
        return 'd';
    case TEntryKind::File:
        return '-';
    default:
        return 'o';
    }
}

// A path of a file, not of the root; anything else is a usage error.
const std::string& FilePath(const TRequest& request, const std::string& devicePath)
{
    if (SplitDevicePath(devicePath).Name.empty())
        throw TUsageError("The root \\ is not a file", request.Usage);
    return devicePath;
}

bool Exists(const std::string& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

// One get: a run of copies into one place, which goes on past a file it
// cannot take and fails at the end.
class TGet {
public:
    TGet(const TRequest& request, TSession& session)
        : request_(request), session_(session), files_(session.Files())
    {
    }

    // One device file to target (the user's LOCAL or a path in a folder).
    void File(const TDeviceItem& item, const std::string& target)
    {
        if (request_.NoClobber && target != "-" && Exists(target)) {
            session_.Host().Say("linkbench: skipped " + SafeLine(item.Path()) + ": " + target + " exists");
            return;
        }
        DeliverAsItArrives(target, item.Name, [&](const std::string& path) {
            files_.GetItem(item, path, RemoveTempOnInterrupt());
        });
    }

    // Several device files to their targets, as one job of the file service.
    void Copy(const std::vector<TDeviceItem>& items, const std::vector<std::string>& targets)
    {
        if (items.empty())
            return;
        TGetOptions options;
        options.Policy.SkipExisting = request_.NoClobber;
        options.OnSkipped = [&](std::size_t i) {
            session_.Host().Say("linkbench: skipped " + SafeLine(items[i].Path()) + ": " + targets[i] +
                                " exists");
        };
        options.OnTempName = RemoveTempOnInterrupt();
        options.Deliver = DeliverAsItArrives;
        files_.GetFiles(items.front().Directory, items, targets, options);
    }

    // A device folder and everything in it, to be recreated in folder: its
    // local folders made, its files added to those a run copies.
    void Tree(const TDeviceItem& item, const std::string& folder, std::vector<TDeviceItem>& files,
              std::vector<std::string>& targets)
    {
        const TDeviceTree tree = files_.ListTree(item, folder);
        for (const TDeviceItem& refused : tree.Refused)
            Skip(refused);
        MakeLocalFolders(tree.Folders);
        files.insert(files.end(), tree.Files.begin(), tree.Files.end());
        targets.insert(targets.end(), tree.Targets.begin(), tree.Targets.end());
    }

    // A name no local file can have; the rest goes on.
    void Skip(const TDeviceItem& item)
    {
        session_.ShowProblem("skipped " + SafeLine(item.Path()) + ": " +
                             SafeLine(LocalNameRefusal(item.Name)));
        failed_ = true;
    }

    // A folder a pattern matched without -r: the files around it are copied
    // and the run fails at the end, so the user knows it was left out.
    void PassOver(const TDeviceItem& folder)
    {
        session_.ShowProblem("skipped " + SafeLine(folder.Path()) + ": a folder (-r copies folders)");
        failed_ = true;
    }

    TFileService& Files() { return files_; }
    bool Failed() const { return failed_; }

    static std::string Join(const std::string& folder, const std::string& name)
    {
        return folder + (folder.back() == '/' ? "" : "/") + name;
    }

private:
    const TRequest& request_;
    TSession& session_;
    TFileService& files_;
    bool failed_ = false;
};

// The folder several copies go into: LOCAL, which must be one (a LOCAL that
// ends in / is made when missing), or the current folder.
std::string TargetFolder(const TRequest& request)
{
    const std::string& local = request.LocalPath;
    if (local.empty())
        return ".";
    std::error_code ec;
    if (std::filesystem::is_directory(local, ec))
        return local;
    if (local.back() == '/' && !Exists(local)) {
        if (!std::filesystem::create_directories(local, ec))
            throw TError("Cannot make the folder " + local + ": " + ec.message());
        return local;
    }
    throw TUsageError("LOCAL must be a folder for several files, a pattern or -r: " + local, request.Usage);
}

} // namespace

void RunList(const TRequest& request, TSession& session)
{
    const TSharedListing entries = session.Files().List(request.DevicePath);
    // One line an entry, whatever the names hold.
    for (const TDeviceEntry& entry : *entries)
        std::cout << KindLetter(entry.Kind) << '\t' << entry.Size << '\t' << SafeLine(entry.Name) << '\n';
}

void RunGet(const TRequest& request, TSession& session)
{
    bool several = request.DevicePaths.size() > 1 || request.Recursive;
    for (const std::string& devicePath : request.DevicePaths) {
        if (!request.Recursive)
            FilePath(request, devicePath);
        several = several || HasWildcard(SplitDevicePath(devicePath).Name);
    }
    if (!several) {
        const std::string& devicePath = request.DevicePaths.front();
        // Found out before the device is asked: a folder cannot be replaced.
        const std::string target = LocalTarget(request.LocalPath, SplitDevicePath(devicePath).Name);
        TGet get(request, session);
        const std::vector<TDeviceItem> items = get.Files().Resolve(devicePath);
        if (items.front().IsDirectory)
            throw THintedError("Is a directory: " + items.front().Path(), "add -r to copy a folder");
        get.File(items.front(), target);
        return;
    }
    if (request.LocalPath == "-")
        throw TUsageError("standard output takes one file only", request.Usage);
    const std::string folder = TargetFolder(request);
    TGet get(request, session);
    // Every name is looked up before anything is copied. A folder named as
    // such needs -r; one a pattern matched is passed over in its turn.
    std::vector<TDeviceItem> items;
    for (const std::string& devicePath : request.DevicePaths) {
        const bool pattern = HasWildcard(SplitDevicePath(devicePath).Name);
        for (TDeviceItem& item : get.Files().Resolve(devicePath)) {
            if (item.IsDirectory && !request.Recursive && !pattern)
                throw THintedError("Is a directory: " + item.Path(), "add -r to copy a folder");
            items.push_back(std::move(item));
        }
    }
    // The files are copied as one job: "(1 of 3)", one Cancel for all.
    std::vector<TDeviceItem> files;
    std::vector<std::string> targets;
    for (const TDeviceItem& item : items) {
        if (item.IsDirectory && !request.Recursive) {
            get.PassOver(item);
        } else if (item.IsDirectory) {
            get.Tree(item, folder, files, targets);
        } else if (!IsPlainFileName(item.Name)) {
            get.Skip(item);
        } else {
            files.push_back(item);
            targets.push_back(TGet::Join(folder, item.Name));
        }
    }
    get.Copy(files, targets);
    if (get.Failed())
        throw TAlreadyShown();
}

// The most of standard input `put -` keeps to send.
constexpr long long kMaxSpooledInput = 256LL << 20;

void RunPut(const TRequest& request, TSession& session)
{
    std::vector<std::string> locals = request.LocalPaths;
    TPutOptions options;
    if (!request.DeviceName.empty())
        options.Names = {request.DeviceName};
    options.Policy.SkipExisting = request.NoClobber;
    options.OnSkipped = [&session](const std::string& devicePath) {
        session.Host().Say("linkbench: skipped " + SafeLine(devicePath) + ": already on the device");
    };
    std::unique_ptr<TScratchFolder> scratch;
    if (locals.front() == "-") {
        // Standard input has no size of its own: it is read to its end first,
        // into the temporary folder, so within a bound far above any file
        // of the device's, rather than until that folder's disk is full.
        scratch = std::make_unique<TScratchFolder>();
        locals.front() = scratch->PathFor("input");
        SaveDescriptorToFile(STDIN_FILENO, locals.front(), "standard input", kMaxSpooledInput);
    }
    // Every local file is checked before the device is even opened.
    if (options.Names.empty())
        (void)TFileService::SendableNames(locals);
    session.Files().Put(locals, request.DeviceDir, options);
}

void RunRemove(const TRequest& request, TSession& session)
{
    for (const std::string& devicePath : request.DevicePaths)
        FilePath(request, devicePath);
    TFileService& files = session.Files();
    std::vector<std::string> paths;
    for (const std::string& devicePath : request.DevicePaths) {
        if (!HasWildcard(SplitDevicePath(devicePath).Name)) {
            paths.push_back(devicePath);
            continue;
        }
        try {
            for (const TDeviceItem& item : files.Resolve(devicePath))
                if (!item.IsDirectory)
                    paths.push_back(item.Path());
        } catch (const TError& e) {
            if (!request.Force)
                throw;
        }
    }
    const std::vector<std::string> missing = files.Remove(paths, true);
    if (missing.empty() || request.Force)
        return;
    for (const std::string& path : missing)
        session.ShowProblem("Not found on the device: " + SafeLine(path));
    throw TAlreadyShown();
}

void RunMove(const TRequest& request, TSession& session)
{
    FilePath(request, request.DevicePath);
    if (!IsPlainFileName(request.NewName))
        throw TUsageError("NEWNAME must be a plain name, without \\ or / and not . or ..: " + request.NewName,
                          request.Usage);
    session.Files().Move(request.DevicePath, request.NewName);
}
