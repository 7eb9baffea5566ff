#pragma once
// What the Properties dialog says about the selected files: their names, their
// total size and how long a download of them takes at the link's speed.

#include <cstddef>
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
    std::size_t FileCount = 0;
    std::string CountText;    // "3 files, 42 B"
    std::string CopyTimeText; // "about 0:05": the bytes and the pauses between files
};

// The link's speed in baud; a byte takes ten bits on the line.
inline constexpr int kDefaultLinkSpeed = 115000;

// Up to 1024 bytes in bytes ("0B", "1024B"), above in whole kilobytes ("1KB").
std::string PropertiesSizeText(std::int64_t totalSize);

// Whole seconds at speed / 10 bytes a second, never under one minute:
// "1mn : 0s", "1mn : 26s".
std::string PropertiesTimeText(std::int64_t totalSize, int speed = kDefaultLinkSpeed);

// What each file of a download adds to its bytes: the pause after a receive
// and the commands that start it.
inline constexpr int kPerFileDownloadMs = 600;

// "1 file, 0 B", "300 files, 826.0 KiB".
std::string PropertiesCountText(std::size_t count, std::int64_t totalSize);

// The bytes at speed / 10 a second and kPerFileDownloadMs for each file,
// rounded up to whole seconds: "about 0:05".
std::string PropertiesCopyTimeText(std::size_t count, std::int64_t totalSize, int speed = kDefaultLinkSpeed);

TPropertiesEstimate EstimateProperties(const std::vector<TSelectedFile>& selected,
                                       int speed = kDefaultLinkSpeed);
