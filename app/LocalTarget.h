#pragma once
// Where a copy from the device lands on this machine.

#include <string>

// The user's LOCAL is taken as given, except that an existing folder receives
// the file under deviceName; with no LOCAL the file goes to the current folder
// under deviceName. deviceName is used only when it is a plain file name, so
// no name the device gives can steer a copy out of the folder it goes to.
// Raises TError for any other name, and when the target is a folder.
std::string LocalTarget(const std::string& local, const std::string& deviceName);
