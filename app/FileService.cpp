#include "app/FileService.h"

#include "app/DevicePath.h"
#include "app/LocalSource.h"
#include "link/XModemServer.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <algorithm>
#include <filesystem>
#include <map>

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
const TTesselObject* Find(const TItemList& listing, const std::string& name)
{
    for (const auto& entry : listing)
        if (entry->Name == name)
            return entry.get();
    return nullptr;
}

// The entry of path's name in the listing of its directory.
const TTesselObject& Entry(const TItemList& listing, const TDevicePath& path)
{
    const TTesselObject* entry = Find(listing, path.Name);
    if (!entry)
        throw TError("Not found on the device: " + JoinDevicePath(path));
    return *entry;
}

const TTesselObject& FileEntry(const TItemList& listing, const TDevicePath& path)
{
    const TTesselObject& entry = Entry(listing, path);
    if (entry.IsDirectory())
        throw TError("Is a directory: " + JoinDevicePath(path));
    return entry;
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

// Each part of the path is first looked up in its parent's listing from the
// root down: the device refuses a directory that is not there, which would
// read as "Too many errors" on a serial line and as a closed connection on
// TCP/IP.
TItemList TFileService::List(const std::string& directory)
{
    TItemList entries;
    device_.ListDir("\\", entries);
    std::string reached = "\\";
    for (const std::string& part : DevicePathParts(directory)) {
        const std::string path = JoinDevicePath({reached, part});
        const TTesselObject* entry = Find(entries, part);
        if (!entry)
            throw TError("Not found on the device: " + path);
        if (!entry->IsDirectory())
            throw TError("Not a directory: " + path);
        device_.ListDir(path, entries);
        reached = path;
    }
    return entries;
}

void TFileService::Get(const std::string& devicePath, const std::string& target,
                       const TTempNameFn& onTempName)
{
    const TDevicePath path = FilePath(devicePath);
    // The listing gives the size to expect and leaves the directory current.
    const TItemList listing = List(path.Directory);
    const TTesselObject& entry = FileEntry(listing, path);
    TReceiveTarget receive(target);
    receive.OnTempName = onTempName;
    // Legacy sizes count the object's nibbles, not the bytes of its transfer.
    if (device_.TesselMode)
        receive.Accept = [&](std::int64_t size) {
            if (size != entry.Size)
                throw TError("Incomplete copy of " + JoinDevicePath(path) + ": " +
                             std::to_string(size) + " of " + std::to_string(entry.Size) +
                             " bytes arrived");
        };
    CheckTransfer(device_.GetFile(entry.Name, receive, entry.Size));
}

std::vector<std::string> TFileService::SendableNames(const std::vector<std::string>& localPaths)
{
    std::vector<std::string> names;
    for (const std::string& local : localPaths) {
        names.push_back(SendableName(local));
        if (std::count(names.begin(), names.end(), names.back()) > 1)
            throw TError("Two files would go to the device as " + names.back());
    }
    return names;
}

void TFileService::Put(const std::vector<std::string>& localPaths, const std::string& directory)
{
    const std::vector<std::string> names = SendableNames(localPaths);
    // The listing leaves the directory current for the copies.
    const std::string normal = NormalizeDevicePath(directory);
    const TItemList listing = List(normal);
    for (const std::string& name : names)
        if (const TTesselObject* entry = Find(listing, name); entry && entry->IsDirectory())
            throw TError("Is a directory: " + JoinDevicePath({normal, name}));
    for (std::size_t i = 0; i < names.size(); ++i)
        CheckTransfer(device_.PutFile(names[i], localPaths[i]));
}

void TFileService::Remove(const std::vector<std::string>& devicePaths)
{
    std::vector<TDevicePath> paths;
    for (const std::string& devicePath : devicePaths) {
        const TDevicePath path = FilePath(devicePath);
        // A file named twice is deleted once: the device would refuse the second.
        if (std::none_of(paths.begin(), paths.end(),
                         [&](const TDevicePath& p) { return JoinDevicePath(p) == JoinDevicePath(path); }))
            paths.push_back(path);
    }
    // Every name is looked up before any is deleted.
    std::map<std::string, TItemList> listings;
    for (const TDevicePath& path : paths) {
        auto [listing, fresh] = listings.try_emplace(path.Directory);
        if (fresh)
            listing->second = List(path.Directory);
        FileEntry(listing->second, path);
    }
    std::string current;
    for (const TDevicePath& path : paths) {
        if (path.Directory != current)
            device_.ChangeDir(path.Directory);
        current = path.Directory;
        device_.DeleteFile(path.Name);
    }
}

void TFileService::Move(const std::string& devicePath, const std::string& newName)
{
    const TDevicePath path = FilePath(devicePath);
    if (!IsPlainFileName(newName))
        throw TError("A new name must be a plain name, without \\ or / and not . or ..: " + newName);
    // The listing leaves the directory current for the rename, and tells a
    // missing name or a taken new name.
    const TItemList listing = List(path.Directory);
    Entry(listing, path);
    if (Find(listing, newName))
        throw TError("Already on the device: " + JoinDevicePath({path.Directory, newName}));
    device_.RenameFile(path.Name, newName);
}

void TFileService::CaptureScreen(const std::string& target, const TTempNameFn& onTempName)
{
    TReceiveTarget receive(target);
    receive.OnTempName = onTempName;
    CheckTransfer(device_.CaptureScreen(receive));
}

void TFileService::CheckTransfer(bool completed) const
{
    if (!completed)
        throw TError(device_.TransferFailure().empty() ? "Error (Transfer not completed)"
                                                       : device_.TransferFailure());
}
