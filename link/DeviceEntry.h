#pragma once
// One entry of a device directory as a listing gives it: a plain value, kept
// and shared by whoever holds the listing.

#include <cstdint>
#include <string>

// The numbers are the device's kinds, which the window also uses as the
// entry's image index.
enum class TEntryKind : int { Directory = 0, File = 1, Special = 3 };

struct TDeviceEntry {
    std::string Name;      // as the device gives it
    std::int64_t Size = 0; // bytes (legacy objects: converted from nibbles)
    TEntryKind Kind = TEntryKind::File;
    bool IsDirectory() const { return Kind == TEntryKind::Directory; }
};
