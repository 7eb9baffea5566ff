#pragma once
// The mount's private folder of copies (a file fetched for reading, a file
// written until it is sent), on disk rather than in the runtime folder's
// small tmpfs, since a copy is as large as its file: mount-XXXXXX in
// linkbench/ of the user's cache folder ($XDG_CACHE_HOME or ~/.cache), else
// in a private folder of the user's in the temporary folder. A mount holds a
// lock on its folder for its life, so the folder of a mount that was killed
// is one no lock holds, which the next mount or umount removes.

#include "platform/Fd.h"

#include <string>

// The folder the mounts' folders are made in, the user's alone (0700).
std::string MountCachesFolder();

// Removes the folders in caches of mounts that no longer run.
void RemoveLeftoverCaches(const std::string& caches);

// A new folder in MountCachesFolder(), locked while it lives and removed
// with it, however the mount ends short of being killed.
class TCacheFolder {
public:
    TCacheFolder();
    ~TCacheFolder();
    TCacheFolder(const TCacheFolder&) = delete;
    TCacheFolder& operator=(const TCacheFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    TFd lock_;
};
