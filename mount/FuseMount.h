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
// folder not mounted (among others: a mount there already, or one whose
// program ended).
int RunMount(const TMountRequest& request);

// Where the mount on mountPoint lists its sends still to come (write-back).
std::string StatusFileOf(const std::string& mountPoint);

// What --status prints for the mount on mountPoint: the sends still to come,
// or that there are none. Raises TError when no linkbench mount is there.
std::string MountStatusText(const std::string& mountPoint);

// Unmounts a mount of this user's with fusermount3, also one whose program
// ended, and removes the copies that killed mounts left. Raises TError
// saying why it cannot: not a linkbench mount, the programs that keep it
// busy, or fusermount3's reason.
void RunUnmount(const std::string& mountPoint);
