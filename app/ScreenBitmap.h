#pragma once
// The device's screen picture as a file: a Windows bitmap that the device
// wrote and the link stored. It is read here, without a picture loader, by
// every interface: before a loader sees it, so that a broken, truncated or
// absurdly large file is refused with a clear message instead of a huge
// allocation; and after a serial capture, whose last block brings filler
// after the picture.

#include <cstdint>
#include <span>
#include <string>

// The largest screen side accepted, in pixels: far above any handheld's.
inline constexpr std::int64_t kLargestScreenSide = 4096;
// The largest file accepted: a 4096 x 4096 picture at 32 bits and its headers.
inline constexpr std::int64_t kLargestScreenFile = kLargestScreenSide * kLargestScreenSide * 4 + 2048;
// The file's first bytes that hold every header the reader looks at.
inline constexpr std::size_t kScreenBitmapHead = 14 + 1024;

struct TScreenBitmapInfo {
    std::int64_t width = 0;
    std::int64_t height = 0; // rows, whichever way they are stored
    int bitsPerPixel = 0;
    // The bytes that belong to the picture, from the start of the file:
    // what its header declares, or else the end of its rows. Anything after
    // them is not part of it.
    std::int64_t bitmapSize = 0;
};

// What a bitmap file of fileSize bytes declares, read from head, its first
// bytes (kScreenBitmapHead of them, or the whole file when it is shorter),
// when it describes a picture that the file can hold; otherwise a TError
// saying what is wrong ("it is truncated", ...), without the file's name.
TScreenBitmapInfo ReadScreenBitmap(std::span<const std::uint8_t> head, std::int64_t fileSize);

// The same for a whole file in memory.
TScreenBitmapInfo ReadScreenBitmap(std::span<const std::uint8_t> file);

// Cuts the picture at path to its own size, when it is one the reader
// accepts and bytes follow it; a picture it refuses stays as it came.
// Raises TError when the file cannot be read or cut.
void CutToScreenBitmap(const std::string& path);
