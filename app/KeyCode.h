#pragma once
// Which characters a key command can carry to the device. The device's
// keyboard takes one character message per key, whose character code is 16
// bits wide: any character from U+0000 to U+FFFF. A surrogate half is no
// character, and a character above U+FFFF would need two messages, which
// the device would see as two broken keys.

#include <cstdint>
#include <string>

inline constexpr std::uint32_t kLargestKeyCode = 0xFFFF;

// True when code can go to the device as one key.
bool IsKeyCode(std::uint32_t code);

// Raises TError saying that the device has no key for code, unless it has.
void CheckKeyCode(std::uint32_t code);
