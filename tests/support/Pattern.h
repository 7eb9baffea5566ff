#pragma once
// File content for tests whose copies must arrive byte for byte.

#include <cstddef>
#include <random>
#include <string>

// Distinct, non-repeating-looking content, so a misplaced byte shows.
inline std::string Pattern(std::size_t size, int seed = 0)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
    return data;
}

// Content that no compression or pattern shortens, the same for one seed.
inline std::string RandomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}
