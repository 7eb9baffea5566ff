#pragma once
// The mount as a program runs it: the device's files as a folder through
// libfuse, until it is unmounted (fusermount3 -u, linkbench umount), or
// Ctrl+C, SIGTERM or SIGHUP end it. The connection is opened and the folder
// mounted before the mount detaches, so a failure of either is told where the
// mount was asked for.

#include "mount/DeviceFs.h"

#include <string>

struct TMountRequest {
    TMountConfig Config; // without its cache folder: the mount makes its own
    std::string MountPoint;
    bool Foreground = false; // stay attached and log to stderr
    bool AllowOther = false; // other users may enter too
};

// Mounts and serves until unmounted; the exit status (0, or 128 + the signal
// that ended it). Raises TError when the device cannot be opened or the
// folder not mounted.
int RunMount(const TMountRequest& request);

// Unmounts a mount of this user's with fusermount3; its exit status. Raises
// when fusermount3 cannot be started.
int RunUnmount(const std::string& mountPoint);
