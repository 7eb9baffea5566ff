#pragma once
// A local file to be sent to the device, examined once before anything goes:
// what it is called and how big it was then, which the put command announces.

#include <cstdint>
#include <string>

struct TLocalFile {
    std::string Path;
    std::string Name; // the file's own name, without its folder
    std::int64_t Size = 0;
};

// The device's put command announces a size of 32 bits.
inline constexpr std::int64_t kMaxSendableSize = 0xFFFFFFFF;
