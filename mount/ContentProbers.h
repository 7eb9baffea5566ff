#pragma once
// The programs of a desktop that open files only to look into them: the
// thumbnailers, the indexers and the content sniffers that run beside a file
// manager. A desktop takes the mount for a fast local disk, so left alone
// they would fetch every picture and every file of each folder entered, at
// the line's speed. Known by the process that made the call.

#include <string>
#include <sys/types.h>

// Whether a process of this name (its command name, at most 15 characters,
// or its program file's name) is one of them.
bool IsContentProberName(const std::string& name);

// Whether the thread tid (as the kernel names a caller) belongs to one of
// them: by its own command name, its process's, its program file's, and a
// KDE worker's first argument.
bool IsContentProber(pid_t tid);
