#pragma once
// Inputs the benchmarks share: a firmware-like ROM image, text and random
// bytes, each the same for every run, and a large file of random bytes.

#include "platform/Error.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

inline void PutLE32(std::string& s, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        s.push_back(static_cast<char>(v >> (8 * k)));
}

inline void PadTo(std::string& s, std::size_t alignment, char fill)
{
    s.append((alignment - s.size() % alignment) % alignment, fill);
}

// A ROM image in the manner of a small 32-bit controller's: a vector table,
// functions of 4-byte instructions from a few dozen encodings with varied
// registers and immediates, literal pools, data tables, message strings,
// and erased flash (0xFF) between sections.
inline std::string FirmwareLike(std::size_t size)
{
    std::mt19937 rng(20240611);
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    // Low registers and small immediates are the common ones.
    const auto reg = [&] { return below(1 + below(16)); };
    const std::uint32_t base = 0x08000000;

    std::uint32_t encodings[48];
    for (std::uint32_t& e : encodings)
        e = (rng() & 0xFFF00000u) | 0x0E000000u;
    static const char* words[] = {"boot",    "loader",   "flash", "erase",   "block",  "error",  "ready",
                                  "timeout", "checksum", "image", "version", "device", "link",   "battery",
                                  "low",     "key",      "%d",    "%s",      "0x%08X", "failed", "ok"};

    std::string s;
    for (int k = 0; k < 256; ++k)
        PutLE32(s, k < 16 || below(3) == 0 ? base + 0x400 + 4 * below(0x40000) + 1 : base + 0x3F0);
    while (s.size() < size) {
        const std::uint32_t section = below(100);
        if (section < 62) { // a few functions
            for (std::uint32_t f = 0, functions = 1 + below(8); f < functions; ++f) {
                PutLE32(s, 0xE92D4000u | below(256)); // push with a register mask
                for (std::uint32_t i = 0, n = 8 + below(120); i < n; ++i) {
                    const std::uint32_t pick = below(100);
                    if (pick < 70) // the common encodings, skewed to the first few
                        PutLE32(s, encodings[below(1 + below(48))] | reg() << 16 | reg() << 12 |
                                       (below(4) == 0 ? below(4096) : below(1 + below(16))));
                    else if (pick < 85) // a branch to somewhere near
                        PutLE32(s, 0xEB000000u | ((0x1000000u - 64 + below(4096)) & 0xFFFFFF));
                    else // a load from the literal pool
                        PutLE32(s, 0xE59F0000u | reg() << 12 | 4 * below(64));
                }
                PutLE32(s, 0xE8BD8000u | below(256));                // pop with pc
                for (std::uint32_t i = 0, n = below(12); i < n; ++i) // literal pool
                    PutLE32(s, below(2)   ? base + 4 * below(0x100000)
                               : below(3) ? 0x20000000u + 4 * below(0x4000)
                                          : rng());
            }
        } else if (section < 72) { // a table
            const std::uint32_t step = 1 + below(64);
            std::uint32_t value = below(1000);
            for (std::uint32_t i = 0, n = 16 + below(512); i < n; ++i) {
                value += step + below(4);
                if (below(2))
                    PutLE32(s, value);
                else
                    s.append({static_cast<char>(value), static_cast<char>(value >> 8)});
            }
        } else if (section < 84) { // messages
            for (std::uint32_t m = 0, n = 1 + below(20); m < n; ++m) {
                for (std::uint32_t w = 0, length = 2 + below(8); w < length; ++w) {
                    s += words[below(std::size(words))];
                    s += w + 1 < length ? ' ' : '\n';
                }
                s.push_back('\0');
                PadTo(s, 4, '\0');
            }
        } else { // erased flash up to the next boundary, sometimes a whole sector
            PadTo(s, below(4) ? 256 : 4096, '\xFF');
            if (below(6) == 0)
                s.append(4096 * (1 + below(4)), '\xFF');
        }
    }
    s.resize(size);
    return s;
}

inline std::string RandomBytes(std::size_t size)
{
    std::mt19937 rng(7);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Text in the manner of a device's log and help files: words of varied
// length and frequency, numbers, punctuation and line breaks.
inline std::string TextLike(std::size_t size)
{
    static const char* words[] = {
        "the",     "device",   "block",   "sent",    "error",   "boot",     "loader",   "image",  "a",
        "of",      "to",       "ROM",     "upgrade", "chunk",   "file",     "folder",   "copy",   "serial",
        "line",    "answer",   "packet",  "length",  "sum",     "version",  "battery",  "screen", "key",
        "and",     "is",       "was",     "when",    "after",   "before",   "waiting",  "for",    "received",
        "bytes",   "program",  "server",  "started", "stopped", "timeout",  "retry",    "cancel", "erase",
        "written", "checksum", "address", "port",    "in",      "on",       "with",     "from",   "not",
        "while",   "opened",   "closed",  "then",    "it",      "transfer", "complete", "by",     "user"};
    std::mt19937 rng(11);
    std::string s;
    while (s.size() < size) {
        // Frequent words often, rare ones seldom.
        const std::size_t pick = rng() % std::size(words);
        s += words[rng() % 2 ? pick % 12 : pick];
        const unsigned r = rng() % 40;
        if (r == 0)
            s += ".\n";
        else if (r < 3)
            s += ", ";
        else if (r < 5)
            s += " " + std::to_string(rng() % 100000) + " ";
        else
            s += ' ';
    }
    s.resize(size);
    return s;
}

// Fast, incompressible-looking contents.
inline void WriteRandomFile(const std::string& path, std::int64_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw TError("cannot create " + path);
    std::vector<std::uint64_t> buffer(128 * 1024);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::int64_t left = size; left > 0;) {
        for (std::uint64_t& word : buffer) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            word = state;
        }
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, buffer.size() * 8));
        if (::write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) {
            ::close(fd);
            throw TError("cannot write " + path);
        }
        left -= static_cast<std::int64_t>(n);
    }
    ::close(fd);
}

} // namespace bench
