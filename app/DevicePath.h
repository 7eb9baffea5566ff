#pragma once
// Device paths as the user types them: "\" or "/" as separator, any number of
// them in a row, the root "\", and "." and ".." as in a local path (the device
// knows neither, so they are resolved here). The device itself wants "\" alone.

#include <string>
#include <vector>

struct TDevicePath {
    std::string Directory; // "\" for the root, else "\A\B" without a trailing separator
    std::string Name;      // the last part; empty for the root itself
};

// The names from the root down; empty for the root. ".." above the root
// stays at the root.
std::vector<std::string> DevicePathParts(const std::string& path);

// "\" for the root, otherwise "\" + the parts joined by single "\".
std::string NormalizeDevicePath(const std::string& path);

// The directory that holds the path's last part, and that part.
TDevicePath SplitDevicePath(const std::string& path);

// The directory and name put back together, as the device would write it.
std::string JoinDevicePath(const TDevicePath& path);
