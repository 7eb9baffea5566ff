#pragma once
// The modes and times the mount shows for a device's files, kept across
// mounts in the user's data folder ($XDG_DATA_HOME/linkbench, else
// ~/.local/share/linkbench), one file a device. The device keeps neither,
// and a time that changed with every mount would make each rsync -a copy
// every file again. A device is known by its version text and the names of
// its root folders (which only the device itself makes); a file's record
// holds the size it had, so that a file whose size changed on the device is
// shown with a new time. One that changed keeping its size is not seen.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <time.h>
#include <vector>

struct TKeptTime {
    std::optional<std::int64_t> Size; // the content the times belong to; none: the next one seen
    std::optional<mode_t> Mode;
    std::optional<timespec> Atime;
    std::optional<timespec> Mtime;
};

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share); empty when
// there is none.
std::string UserDataFolder();

// Where a device's record is kept below the data folder parent; empty when
// parent is.
std::string KeptTimesFile(const std::string& parent, const std::string& version,
                          const std::vector<std::string>& rootFolders);

// The records of a device's files by mount path; none when file is empty or
// cannot be read.
std::map<std::string, TKeptTime> LoadKeptTimes(const std::string& file);

// Writes the records whole under file's name, readable by the user alone;
// raises TError when it cannot.
void SaveKeptTimes(const std::string& file, const std::map<std::string, TKeptTime>& kept);
