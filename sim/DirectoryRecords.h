#pragma once
// The directory answer of the list command: one record per entry, back to
// back, in the Tessel's format or in the older calculator's.

#include "sim/DeviceFiles.h"

#include <string>
#include <vector>

namespace sim {

// Flag (non-zero for a directory), 4-byte little-endian size, name length, name.
std::string TesselRecord(const TDeviceFiles::TEntry& entry);

// Name length, name, 2-byte prologue, 3-byte size in nibbles, 2 unused bytes.
// The calculator's special objects are files named *.PRG (programs, 0x2D9D)
// and *.COD (code objects, 0x2DCC), in any letter case.
std::string LegacyRecord(const TDeviceFiles::TEntry& entry);

// The records of entries that fit in limit bytes; names longer than a
// record can hold are left out.
std::string DirectoryAnswer(const std::vector<TDeviceFiles::TEntry>& entries, bool legacy, std::size_t limit);

inline constexpr unsigned kPrologueDirectory = 0x2A96;
inline constexpr unsigned kPrologueFile = 0x2A2C;
inline constexpr unsigned kPrologueProgram = 0x2D9D;
inline constexpr unsigned kPrologueCode = 0x2DCC;

} // namespace sim
