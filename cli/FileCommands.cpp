// ls, get, put, rm and mv: the device's files.

#include "Commands.h"

#include "DevicePath.h"
#include "Error.h"
#include "LocalTarget.h"
#include "Session.h"
#include "StagedDownload.h"
#include "Utils.h"

#include <fstream>
#include <iostream>
#include <sys/stat.h>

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

// Lists path's directory, which also makes it the device's current one, and
// returns the entry of path's name.
std::unique_ptr<TTesselObject> FindEntry(TXModemServer& device, const TDevicePath& path)
{
    TItemList entries;
    device.ListDir(path.Directory, entries);
    for (auto& entry : entries)
        if (entry->Name == path.Name)
            return std::move(entry);
    throw TError("Not found on the device: " + JoinDevicePath(path));
}

// The name a local file goes to the device under; raises when it cannot be
// read, before anything is sent.
std::string SendableName(const std::string& local)
{
    struct stat status {};
    if (::stat(local.c_str(), &status) != 0)
        throw TError("Cannot read " + local + ": " + SystemErrorText(errno));
    if (!S_ISREG(status.st_mode))
        throw TError("Not a file: " + local);
    if (!std::ifstream(local, std::ios::binary))
        throw TError("Cannot read " + local + ": " + SystemErrorText(errno));
    return ExtractFileName(local);
}

} // namespace

void RunList(const TRequest& request, TSession& session)
{
    TXModemServer& device = session.Device();
    const TDevicePath path = SplitDevicePath(request.DevicePath);
    if (!path.Name.empty() && !FindEntry(device, path)->IsDirectory())
        throw TError("Not a directory: " + JoinDevicePath(path));
    TItemList entries;
    device.ListDir(JoinDevicePath(path), entries);
    for (const auto& entry : entries)
        std::cout << KindLetter(entry->Kind) << '\t' << entry->Size << '\t' << entry->Name << '\n';
}

void RunGet(const TRequest& request, TSession& session)
{
    const TDevicePath path = FilePath(request, request.DevicePath);
    const std::string target = LocalTarget(request.LocalPath, path.Name);
    TXModemServer& device = session.Device();
    const auto entry = FindEntry(device, path);
    if (entry->IsDirectory())
        throw TError("Is a directory: " + JoinDevicePath(path));
    TStagedDownload copy(target);
    session.CheckTransfer(device.GetFile(entry->Name, copy.Path(), entry->Size));
    // Legacy sizes count the object's nibbles, not the bytes of its transfer.
    if (device.TesselMode && copy.Size() != entry->Size)
        throw TError("Incomplete copy of " + JoinDevicePath(path) + ": " +
                     std::to_string(copy.Size()) + " of " + std::to_string(entry->Size) +
                     " bytes arrived");
    copy.Commit();
}

void RunPut(const TRequest& request, TSession& session)
{
    std::vector<std::string> names;
    for (const std::string& local : request.LocalPaths)
        names.push_back(SendableName(local));
    TXModemServer& device = session.Device();
    device.ChangeDir(NormalizeDevicePath(request.DeviceDir));
    for (std::size_t i = 0; i < names.size(); ++i)
        session.CheckTransfer(device.PutFile(names[i], request.LocalPaths[i]));
}

void RunRemove(const TRequest& request, TSession& session)
{
    std::vector<TDevicePath> paths;
    for (const std::string& devicePath : request.DevicePaths)
        paths.push_back(FilePath(request, devicePath));
    TXModemServer& device = session.Device();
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
        throw TUsageError("NEWNAME must be a plain name, without \\ or /: " + request.NewName,
                          request.Usage);
    TXModemServer& device = session.Device();
    device.ChangeDir(path.Directory);
    device.RenameFile(path.Name, request.NewName);
}
