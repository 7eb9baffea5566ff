/*
 * Adds up the selected files and words the totals in two styles: a terse size and time, and a
 * fuller count and copy time that includes a pause for each file. EstimateProperties must finish
 * the sum before it calls the text functions.
 */
#include "app/PropertiesEstimate.h"

#include "app/ReadableFigures.h"

#include <algorithm>

std::string PropertiesSizeText(std::int64_t totalSize)
{
    if (totalSize <= 1024)
        return std::to_string(totalSize) + "B";
    // Division drops the remainder: 1025 and 2047 bytes both give "1KB".
    return std::to_string(totalSize / 1024) + "KB";
}

std::string PropertiesTimeText(std::int64_t totalSize, int speed)
{
    // At least 1, so that a speed below 10 cannot divide by zero.
    const std::int64_t bytesPerSecond = std::max(1, speed / 10);
    // At 115000 baud 1000000 bytes take 1000000 / 11500 = 86 seconds, shown as "1mn : 26s".
    const std::int64_t seconds = std::max<std::int64_t>(totalSize / bytesPerSecond, 60);
    return std::to_string(seconds / 60) + "mn : " + std::to_string(seconds % 60) + "s";
}

std::string PropertiesCountText(std::size_t count, std::int64_t totalSize)
{
    return std::to_string(count) + (count == 1 ? " file, " : " files, ") + ReadableSize(totalSize);
}

std::string PropertiesCopyTimeText(std::size_t count, std::int64_t totalSize, int speed)
{
    const std::int64_t bytesPerSecond = std::max(1, speed / 10);
    const std::int64_t ms =
        totalSize * 1000 / bytesPerSecond + static_cast<std::int64_t>(count) * kPerFileDownloadMs;
    // Adding 999 rounds up: 3 files of 42 bytes in all take 3 + 1800 ms, shown as "about 0:02".
    return "about " + ReadableDuration((ms + 999) / 1000);
}

TPropertiesEstimate EstimateProperties(const std::vector<TSelectedFile>& selected, int speed)
{
    TPropertiesEstimate estimate;
    for (const TSelectedFile& file : selected) {
        estimate.Names.push_back(file.Name);
        estimate.TotalSize += file.Size;
    }
    estimate.SizeText = PropertiesSizeText(estimate.TotalSize);
    estimate.TimeText = PropertiesTimeText(estimate.TotalSize, speed);
    estimate.FileCount = selected.size();
    estimate.CountText = PropertiesCountText(estimate.FileCount, estimate.TotalSize);
    estimate.CopyTimeText = PropertiesCopyTimeText(estimate.FileCount, estimate.TotalSize, speed);
    return estimate;
}
