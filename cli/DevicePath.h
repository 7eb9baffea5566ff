#pragma once
// Device paths as the user types them: "\" or "/" as separator, any number of
// them in a row, the root "\". The device itself wants "\" alone.

#include <string>

struct TDevicePath {
    std::string Directory; // "\" for the root, else "\A\B" without a trailing separator
    std::string Name;      // the last part; empty for the root itself
};

// "\" for the root, otherwise "\" + the parts joined by single "\".
std::string NormalizeDevicePath(const std::string& path);

// The directory that holds the path's last part, and that part.
TDevicePath SplitDevicePath(const std::string& path);

// The directory and name put back together, as the device would write it.
std::string JoinDevicePath(const TDevicePath& path);
