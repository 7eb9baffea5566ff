// mount and umount: the device's files as a folder (mount/).

#include "cli/Commands.h"

#include "cli/Failure.h"
#include "cli/Session.h"
#include "mount/FuseMount.h"
#include "platform/Utils.h"

#include <iostream>

int RunMountCommand(const TRequest& request)
{
    // Asking for the status mounts nothing: the text goes to standard output and a failure to
    // standard error.
    if (request.MountStatus) {
        try {
            std::cout << MountStatusText(request.MountPoint);
            return 0;
        } catch (const TError& e) {
            PrintFailure(std::cerr, e);
            return 1;
        }
    }
    TMountRequest mount;
    // Kept inside mount because the handler below needs the same request to tell whether the port
    // was searched for automatically.
    mount.Config.Request = ConnectRequestOf(request);
    mount.Config.ListingSeconds = request.ListingSeconds;
    mount.Config.WriteBackSeconds = request.WriteBackSeconds;
    mount.MountPoint = request.MountPoint;
    mount.Foreground = request.Foreground;
    mount.AllowOther = request.AllowOther;
    try {
        // The exit status is whatever RunMount returns; only an exception is turned into 1 here.
        return RunMount(mount);
    } catch (const TDeviceError& e) {
        // Said as every other command says it.
        PrintFailure(std::cerr, WithProbeHint(e, mount.Config.Request));
        return 1;
    } catch (const TError& e) {
        PrintFailure(std::cerr, e);
        return 1;
    }
}

void RunUnmount(const TRequest& request, TSession&)
{
    // Picks the overload that takes just a mount point, so this is no recursion; the session is
    // not used.
    RunUnmount(request.MountPoint);
}
