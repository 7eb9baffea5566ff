/*
 * Formats sizes, durations and transfer progress with integer arithmetic for the printed digits.
 * TransferFiguresText builds on the other two and leaves out the rate or the time left when it is
 * not known.
 */
#include "app/ReadableFigures.h"

#include <array>
#include <cmath>

std::string ReadableSize(std::int64_t bytes)
{
    // Negative counts also take this branch and are printed as plain bytes.
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static constexpr std::array<const char*, 6> kUnits = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Rounded to tenths, 1023.96 KiB would read "1024.0 KiB": it is 1.0 MiB.
    while (value >= 1023.95 && unit + 1 < kUnits.size()) {
        value /= 1024;
        ++unit;
    }
    // Tenths by hand: the point stays a point whatever the user's locale.
    const long long tenths = std::llround(value * 10);
    // 1536 bytes are 1.5 KiB, so tenths is 15 and splits into "1" and "5".
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

std::string ReadableDuration(std::int64_t seconds)
{
    // One digit gets a leading zero, so 65 seconds read "1:05". Minutes are not carried into
    // hours.
    const std::string rest = std::to_string(seconds % 60);
    return std::to_string(seconds / 60) + ":" + (rest.size() < 2 ? "0" : "") + rest;
}

std::string TransferFiguresText(std::int64_t done, std::int64_t total, std::optional<double> bytesPerSecond,
                                std::optional<std::int64_t> secondsLeft)
{
    std::string text = ReadableSize(done) + " of " + ReadableSize(total);
    if (bytesPerSecond)
        text += ", " + ReadableSize(static_cast<std::int64_t>(*bytesPerSecond)) + "/s";
    if (secondsLeft)
        text += ", " + ReadableDuration(*secondsLeft) + " left";
    return text;
}
