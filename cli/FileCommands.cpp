// ls, get, put, rm and mv: the device's files.

#include "cli/Commands.h"

#include "app/DevicePath.h"
#include "platform/Error.h"
#include "cli/LocalSource.h"
#include "cli/LocalTarget.h"
#include "cli/Session.h"
#include "cli/StagedDownload.h"
#include "platform/Utils.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

namespace {

char KindLetter(int kind)
{
    switch (kind) {
    case TTesselObject::KindDirectory:
        return 'd';
    case TTesselObject::KindFile:
        return '-';
    default:
        return 'o';
    }
}

// The path of a file, not of the root; anything else is a usage error.
TDevicePath FilePath(const TRequest& request, const std::string& devicePath)
{
    TDevicePath path = SplitDevicePath(devicePath);
    if (path.Name.empty())
        throw TUsageError("The root \\ is not a file", request.Usage);
    return path;
}

// The entry of that name in listing; null when there is none.
const TTesselObject* Find(const TItemList& listing, const std::string& name)
{
    for (const auto& entry : listing)
        if (entry->Name == name)
            return entry.get();
    return nullptr;
}

// Lists a directory, which also makes it the device's current one. Each part
// of its path is first looked up in its parent's listing from the root down:
// the device refuses a directory that is not there, which would read as "Too
// many errors" on a serial line and as a closed connection on TCP/IP.
TItemList ListDirectory(TXModemServer& device, const std::string& directory)
{
    TItemList entries;
    device.ListDir("\\", entries);
    std::string reached = "\\";
    for (const std::string& part : DevicePathParts(directory)) {
        const std::string path = JoinDevicePath({reached, part});
        const TTesselObject* entry = Find(entries, part);
        if (!entry)
            throw TError("Not found on the device: " + path);
        if (!entry->IsDirectory())
            throw TError("Not a directory: " + path);
        device.ListDir(path, entries);
        reached = path;
    }
    return entries;
}

// The entry of path's name in the listing of its directory.
const TTesselObject& Entry(const TItemList& listing, const TDevicePath& path)
{
    const TTesselObject* entry = Find(listing, path.Name);
    if (!entry)
        throw TError("Not found on the device: " + JoinDevicePath(path));
    return *entry;
}

// The name a local file goes to the device under; raises when it cannot be
// read or named there, before anything is sent.
std::string SendableName(const std::string& local)
{
    CheckReadableFile(local);
    const std::string name = std::filesystem::path(local).filename().string();
    if (name.find('\\') != std::string::npos)
        throw TError("No device name can hold \\, its separator: " + local);
    return name;
}

} // namespace

void RunList(const TRequest& request, TSession& session)
{
    const TItemList entries = ListDirectory(session.Device(), request.DevicePath);
    // One line an entry, whatever the names hold.
    for (const auto& entry : entries)
        std::cout << KindLetter(entry->Kind) << '\t' << entry->Size << '\t' << PrintableLine(entry->Name)
                  << '\n';
}

void RunGet(const TRequest& request, TSession& session)
{
    const TDevicePath path = FilePath(request, request.DevicePaths.front());
    const std::string target = LocalTarget(request.LocalPath, path.Name);
    TXModemServer& device = session.Device();
    // The listing gives the size to expect and leaves the directory current.
    const TItemList listing = ListDirectory(device, path.Directory);
    const TTesselObject& entry = Entry(listing, path);
    if (entry.IsDirectory())
        throw TError("Is a directory: " + JoinDevicePath(path));
    TStagedDownload copy(target);
    session.CheckTransfer(device.GetFile(entry.Name, copy.Path(), entry.Size));
    // Legacy sizes count the object's nibbles, not the bytes of its transfer.
    if (device.TesselMode && copy.Size() != entry.Size)
        throw TError("Incomplete copy of " + JoinDevicePath(path) + ": " +
                     std::to_string(copy.Size()) + " of " + std::to_string(entry.Size) +
                     " bytes arrived");
    copy.Commit();
}

void RunPut(const TRequest& request, TSession& session)
{
    std::vector<std::string> names;
    for (const std::string& local : request.LocalPaths) {
        names.push_back(SendableName(local));
        if (std::count(names.begin(), names.end(), names.back()) > 1)
            throw TError("Two files would go to the device as " + names.back());
    }
    TXModemServer& device = session.Device();
    // The listing leaves the directory current for the copies.
    const std::string directory = NormalizeDevicePath(request.DeviceDir);
    const TItemList listing = ListDirectory(device, directory);
    for (const std::string& name : names)
        if (const TTesselObject* entry = Find(listing, name); entry && entry->IsDirectory())
            throw TError("Is a directory: " + JoinDevicePath({directory, name}));
    for (std::size_t i = 0; i < names.size(); ++i)
        session.CheckTransfer(device.PutFile(names[i], request.LocalPaths[i]));
}

void RunRemove(const TRequest& request, TSession& session)
{
    std::vector<TDevicePath> paths;
    for (const std::string& devicePath : request.DevicePaths) {
        const TDevicePath path = FilePath(request, devicePath);
        // A file named twice is deleted once: the device would refuse the second.
        if (std::none_of(paths.begin(), paths.end(),
                         [&](const TDevicePath& p) { return JoinDevicePath(p) == JoinDevicePath(path); }))
            paths.push_back(path);
    }
    TXModemServer& device = session.Device();
    // Every name is looked up before any is deleted, so a mistyped one
    // deletes nothing; the device's refusal would not say what was wrong.
    std::map<std::string, TItemList> listings;
    for (const TDevicePath& path : paths) {
        auto [listing, fresh] = listings.try_emplace(path.Directory);
        if (fresh)
            listing->second = ListDirectory(device, path.Directory);
        if (Entry(listing->second, path).IsDirectory())
            throw TError("Is a directory: " + JoinDevicePath(path));
    }
    std::string current;
    for (const TDevicePath& path : paths) {
        if (path.Directory != current)
            device.ChangeDir(path.Directory);
        current = path.Directory;
        device.DeleteFile(path.Name);
    }
}

void RunMove(const TRequest& request, TSession& session)
{
    const TDevicePath path = FilePath(request, request.DevicePath);
    if (!IsPlainFileName(request.NewName))
        throw TUsageError("NEWNAME must be a plain name, without \\ or / and not . or ..: " +
                              request.NewName,
                          request.Usage);
    TXModemServer& device = session.Device();
    // The listing leaves the directory current for the rename, and tells a
    // missing name or a taken new name, which the device's refusal would not.
    const TItemList listing = ListDirectory(device, path.Directory);
    Entry(listing, path); // raises when it is not there
    if (Find(listing, request.NewName))
        throw TError("Already on the device: " + JoinDevicePath({path.Directory, request.NewName}));
    device.RenameFile(path.Name, request.NewName);
}
