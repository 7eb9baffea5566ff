// mount and umount: the device's files as a folder (mount/).

#include "cli/Commands.h"

#include "cli/Failure.h"
#include "mount/FuseMount.h"
#include "platform/Utils.h"

#include <iostream>

int RunMountCommand(const TRequest& request)
{
    TMountRequest mount;
    mount.Config.Port = SameText(request.Port, "auto") ? "AUTO" : request.Port;
    mount.Config.Host = request.Host;
    mount.Config.Legacy = request.Legacy;
    mount.Config.ListingSeconds = request.ListingSeconds;
    mount.MountPoint = request.MountPoint;
    mount.Foreground = request.Foreground;
    mount.AllowOther = request.AllowOther;
    try {
        return RunMount(mount);
    } catch (const TError& e) {
        std::cerr << "linkbench: " << e.what() << std::endl;
        return 1;
    }
}

void RunUnmount(const TRequest& request, TSession&)
{
    RunUnmount(request.MountPoint);
}
