#pragma once
// Where a copy from the device lands on this machine.

#include <string>
#include <vector>

// What is said of a device name no local file can have (not a plain file
// name), whichever face refuses it.
std::string LocalNameRefusal(const std::string& deviceName);

// Makes the local folders a copy of a device tree needs, each after its
// parent; one already there is kept.
void MakeLocalFolders(const std::vector<std::string>& folders);

// The user's LOCAL is taken as given, except that an existing folder receives
// the file under deviceName; with no LOCAL the file goes to the current folder
// under deviceName. deviceName is used only when it is a plain file name, so
// no name the device gives can steer a copy out of the folder it goes to.
// Raises TError for any other name, and when the target is a folder.
std::string LocalTarget(const std::string& local, const std::string& deviceName);
