#pragma once
// What is mounted on a folder, as the kernel tells it, and which programs
// keep a mount busy: for the messages of mount and umount.

#include <string>
#include <sys/types.h>
#include <vector>

enum class TMountState {
    None,      // nothing is mounted there
    Linkbench, // a linkbench mount that runs
    Ended,     // a linkbench mount whose program ended: only umount clears it
    Other,     // something else
};

TMountState MountStateOf(const std::string& folder);

struct TMountHolder {
    pid_t Pid = 0;
    std::string Program;
};

// The programs with their working folder or an open file inside the mount
// (those of this user that /proc shows).
std::vector<TMountHolder> HoldersOf(const std::string& mountPoint);
