#pragma once
// "Open in File Manager": the device mounted with linkbench mount under the
// user's runtime folder (linkbench/<device>) and that folder shown by the
// desktop's file manager. The mount needs the line to itself, so releaseLine
// is called (the window disconnects) before it starts; a folder mounted
// already is only shown.

#include <functional>
#include <string>

struct TFolderOpening {
    std::string MountPoint;
    bool MountedNow = false; // mounted by this call, not found mounted
    bool Shown = false;      // a file manager was started on it
};

// Raises TError when no device is connected, or the mount fails with its
// own reason.
TFolderOpening OpenInFileManager(std::string portName, std::string address, bool legacy,
                                 const std::function<void()>& releaseLine);

// Unmounts a folder OpenInFileManager mounted, with linkbench umount;
// raises TError with its reason.
void UnmountFolder(const std::string& mountPoint);
