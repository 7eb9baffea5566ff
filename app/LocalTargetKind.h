#pragma once
// What a local path names when something is to be written there, so that a
// copy never replaces what is not a regular file: a regular file (or a path
// still free) is written beside it and renamed over it, a symbolic link is
// written through to what it points at, as cp does, a terminal, pipe or other
// character device is written into, and a folder is refused.

#include "platform/Fd.h"

#include <string>

enum class TLocalTargetKind {
    Missing,        // nothing there yet: created by rename
    RegularFile,    // replaced by rename once the copy is whole
    Stream,         // a character device or a FIFO: written into, never replaced
    StandardOutput, // "-": this program's standard output
};

struct TLocalTargetPlace {
    TLocalTargetKind Kind = TLocalTargetKind::Missing;
    // The path that is written: the user's, or what its symbolic links lead
    // to; empty for standard output.
    std::string Path;
};

// Where writing to path lands. Raises TError, before anything is written, for
// a folder, a socket or block device, a link that leads nowhere or round in
// a loop, and a path whose folder cannot be looked into.
TLocalTargetPlace LocalTargetPlace(const std::string& path);

// True when name means standard input or output ("-").
inline bool IsStandardStream(const std::string& name)
{
    return name == "-";
}

// Copies the whole of file to descriptor fd (a stream target or standard
// output), as it is; raises TError naming target when it cannot.
void CopyFileToDescriptor(const std::string& file, int fd, const std::string& target);

// Copies what descriptor in holds from its offset to its end into out;
// raises TError naming source or target. Returns the bytes copied.
long long CopyToEnd(int in, const std::string& source, int out, const std::string& target);

// Opens a stream target for writing, without creating or truncating anything;
// raises TError.
TFd OpenStreamTarget(const std::string& path);

// Reads all of descriptor fd into a new file at path (created, mode 0600);
// raises TError naming source. Returns the size read. A source longer than
// limit bytes (a whole number of MiB; below 0: none) raises TError saying so,
// and leaves no file.
long long SaveDescriptorToFile(int fd, const std::string& path, const std::string& source,
                               long long limit = -1);
