// ls, get, put, rm and mv: the device's files.

#include "cli/Commands.h"

#include "app/DevicePath.h"
#include "app/FileService.h"
#include "app/LocalTarget.h"
#include "cli/Interrupt.h"
#include "cli/Session.h"
#include "platform/Utils.h"

#include <iostream>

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

// A path of a file, not of the root; anything else is a usage error.
const std::string& FilePath(const TRequest& request, const std::string& devicePath)
{
    if (SplitDevicePath(devicePath).Name.empty())
        throw TUsageError("The root \\ is not a file", request.Usage);
    return devicePath;
}

} // namespace

void RunList(const TRequest& request, TSession& session)
{
    const TItemList entries = TFileService(session.Device()).List(request.DevicePath);
    // One line an entry, whatever the names hold.
    for (const auto& entry : entries)
        std::cout << KindLetter(entry->Kind) << '\t' << entry->Size << '\t' << PrintableLine(entry->Name)
                  << '\n';
}

void RunGet(const TRequest& request, TSession& session)
{
    const std::string& devicePath = FilePath(request, request.DevicePaths.front());
    const std::string target = LocalTarget(request.LocalPath, SplitDevicePath(devicePath).Name);
    TFileService(session.Device()).Get(devicePath, target, RemoveTempOnInterrupt());
}

void RunPut(const TRequest& request, TSession& session)
{
    // Every local file is checked before the device is even opened.
    (void)TFileService::SendableNames(request.LocalPaths);
    TFileService(session.Device()).Put(request.LocalPaths, request.DeviceDir);
}

void RunRemove(const TRequest& request, TSession& session)
{
    for (const std::string& devicePath : request.DevicePaths)
        FilePath(request, devicePath);
    TFileService(session.Device()).Remove(request.DevicePaths);
}

void RunMove(const TRequest& request, TSession& session)
{
    FilePath(request, request.DevicePath);
    if (!IsPlainFileName(request.NewName))
        throw TUsageError("NEWNAME must be a plain name, without \\ or / and not . or ..: " +
                              request.NewName,
                          request.Usage);
    TFileService(session.Device()).Move(request.DevicePath, request.NewName);
}
