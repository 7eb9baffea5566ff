#pragma once
// The picture the device sends for a screen capture.

#include <string>

namespace sim {

inline constexpr int kScreenWidth = 240;
inline constexpr int kScreenHeight = 160;

// A Windows bitmap file of the device's home screen: 240 x 160 pixels, 16
// palette colours (4 bits a pixel), 19318 bytes, well inside the 38912 the
// program keeps.
std::string ScreenBitmap();

} // namespace sim
