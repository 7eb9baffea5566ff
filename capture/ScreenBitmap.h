#pragma once
// The device's screen picture as a file: a Windows bitmap that the device
// wrote and the link stored unchanged. It is checked before a picture loader
// sees it, so that a broken, truncated or absurdly large file is refused with
// a clear message instead of a huge allocation.

#include <cstdint>
#include <span>
#include <string>

// The largest screen side accepted, in pixels: far above any handheld's.
inline constexpr std::int64_t kLargestScreenSide = 4096;
// The largest file accepted: a 4096 x 4096 picture at 32 bits and its headers.
inline constexpr std::int64_t kLargestScreenFile = kLargestScreenSide * kLargestScreenSide * 4 + 2048;

struct TScreenBitmapInfo {
    std::int64_t width = 0;
    std::int64_t height = 0; // rows, whichever way they are stored
    int bitsPerPixel = 0;
};

// What the bitmap file's headers declare, when they describe a picture that
// the bytes can hold; otherwise a TError saying what is wrong ("it is
// truncated", ...), without the file's name.
TScreenBitmapInfo CheckScreenBitmap(std::span<const std::uint8_t> file);
