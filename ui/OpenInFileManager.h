#pragma once
// "Open in File Manager": the device mounted with linkbench mount under the
// user's runtime folder (linkbench/<device>) and that folder shown by the
// desktop's file manager. The mount needs the line to itself, so releaseLine
// is called (the window disconnects) before it starts; a folder mounted
// already is only shown.

#include <functional>
#include <string>

// Raises TError when no device is connected, or the mount fails with its
// own reason.
void OpenInFileManager(std::string portName, std::string address, bool legacy,
                       const std::function<void()>& releaseLine);
