#pragma once
// What the kernel says is mounted where (/proc/self/mountinfo), read from its
// table alone: nothing inside a mount is looked at, since a mount whose
// program ended, or waits, cannot answer.

#include <string>
#include <vector>

struct TMountEntry {
    std::string Point; // the mount point, its octal escapes undone
    std::string Type;  // "ext4", "fuse.linkbench", ...
};

// Every mount, in the table's order (a later one over the same point hides
// the earlier).
std::vector<TMountEntry> MountEntries();
