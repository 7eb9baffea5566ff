#pragma once
// What the Properties dialog says about the selected files: their names, their
// total size and how long a download of them takes at the link's speed.

#include <cstdint>
#include <string>
#include <vector>

struct TSelectedFile {
    std::string Name;
    std::int64_t Size = 0;
};

struct TPropertiesEstimate {
    std::vector<std::string> Names; // one line each, in list order
    std::int64_t TotalSize = 0;
    std::string SizeText; // "1024B", "1KB"
    std::string TimeText; // "1mn : 26s"
};

// The link's speed in baud; a byte takes ten bits on the line.
inline constexpr int kDefaultLinkSpeed = 115000;

// Up to 1024 bytes in bytes ("0B", "1024B"), above in whole kilobytes ("1KB").
std::string PropertiesSizeText(std::int64_t totalSize);

// Whole seconds at speed / 10 bytes a second, never under one minute:
// "1mn : 0s", "1mn : 26s".
std::string PropertiesTimeText(std::int64_t totalSize, int speed = kDefaultLinkSpeed);

TPropertiesEstimate EstimateProperties(const std::vector<TSelectedFile>& selected,
                                       int speed = kDefaultLinkSpeed);
