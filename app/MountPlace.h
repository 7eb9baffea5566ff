#pragma once
// Where the desktop program mounts the device for a file manager, and the
// linkbench command line that mounts it there: the user's runtime folder,
// linkbench/<device>, named after the serial port or the network address.

#include <string>
#include <vector>

// runtimeDir/linkbench/<label>: the label is the port's last part or the
// address, with anything but letters, digits, ".", "_" and "-" made "_" and
// never beginning with ".". Raises TError when runtimeDir is empty.
std::string MountPointFor(const std::string& runtimeDir, const std::string& portName,
                          const std::string& address);

// The arguments after linkbench: the connection (-p PORT or -H ADDRESS, and
// --legacy), then mount MOUNTPOINT.
std::vector<std::string> MountArguments(const std::string& portName, const std::string& address, bool legacy,
                                        const std::string& mountPoint);

// The folder of the linkbench mount that path lies in, or empty. Found by the
// path's name and the kernel's mount table alone: nothing inside a mount is
// looked at, since a mount of a line this program holds cannot answer.
std::string LinkbenchMountHolding(const std::string& path);
