#pragma once
// The answer to a listing: directory records back to back, in the format of
// Tessel mode (flag, 4-byte size, name length, name) or of legacy mode (name
// length, name, prologue code, size in nibbles, 2 unused bytes).

#include "link/DeviceEntry.h"

#include <string_view>
#include <vector>

struct TDirectoryAnswer {
    std::vector<TDeviceEntry> Records;
    // The data ended inside a record, which was dropped.
    bool CutShort = false;
};

TDirectoryAnswer ParseDirectoryAnswer(std::string_view data, bool tesselMode);
