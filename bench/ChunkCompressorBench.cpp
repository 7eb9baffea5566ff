// Speed of the chunk compressor against the exhaustive search it must equal
// byte for byte, on a firmware-like image, on random bytes and on two inputs
// built to be hard for an indexed search. Prints its figures; exits 1 when
// the two compressors disagree.

#include "upgrade/ChunkFormat.h"
#include "tests/upgrade/ChunkReference.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

namespace {

constexpr std::size_t kImageSize = 4 << 20;

void PutLE32(std::string& s, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        s.push_back(static_cast<char>(v >> (8 * k)));
}

void PadTo(std::string& s, std::size_t alignment, char fill)
{
    s.append((alignment - s.size() % alignment) % alignment, fill);
}

// A ROM image in the manner of a small 32-bit controller's: a vector table,
// functions of 4-byte instructions from a few dozen encodings with varied
// registers and immediates, literal pools, data tables, message strings,
// and erased flash (0xFF) between sections.
std::string FirmwareLike(std::size_t size)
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

std::string RandomBytes(std::size_t size)
{
    std::mt19937 rng(7);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Erased runs just longer than the window, broken by single bytes: every
// candidate ties over a long stretch, and the farthest wins after a run.
std::string BrokenRuns(std::size_t size)
{
    std::mt19937 rng(3);
    std::string s;
    while (s.size() < size) {
        s.append(1000 + rng() % 1000, '\xFF');
        s.push_back(static_cast<char>(rng()));
    }
    s.resize(size);
    return s;
}

// The same with short repeating patterns (2 to 4 bytes, like filler
// instructions), which the one-byte run shortcut does not cover.
std::string BrokenPatterns(std::size_t size)
{
    std::mt19937 rng(5);
    std::string s;
    while (s.size() < size) {
        std::string pattern(2 + rng() % 3, '\0');
        for (char& c : pattern)
            c = static_cast<char>(rng());
        for (std::size_t k = 0, n = 1000 + rng() % 1000; k < n; ++k)
            s.push_back(pattern[k % pattern.size()]);
        s.push_back(static_cast<char>(rng()));
    }
    s.resize(size);
    return s;
}

// Two letters at random: every position has hundreds of candidates.
std::string TwoLetters(std::size_t size)
{
    std::mt19937 rng(4);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>('a' + rng() % 2);
    return s;
}

std::string CompressFast(const std::string& file)
{
    TChunkCompressor compressor;
    std::string out;
    for (std::size_t at = 0; at < file.size(); at += kChunkRawSize)
        compressor.Compress(std::string_view(file).substr(at, kChunkRawSize), out);
    return out;
}

// Best of a few runs: other work on the machine only ever slows a run down.
double SecondsFor(const std::function<void()>& work, int runs)
{
    double best = 1e300;
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

bool Measure(const char* name, const std::string& file)
{
    std::string fast;
    std::string exhaustive;
    const double fastSeconds = SecondsFor([&] { fast = CompressFast(file); }, 5);
    const double exhaustiveSeconds = SecondsFor([&] { exhaustive = reference::CompressStream(file); }, 1);
    const double megabytes = static_cast<double>(file.size()) / 1e6;
    const bool same = fast == exhaustive;
    std::printf("%-15s %8.2f MB -> %8.2f MB (%5.1f %%)  fast %8.1f MB/s  exhaustive %7.2f MB/s  "
                "speed-up %6.1fx  outputs %s\n",
                name, megabytes, static_cast<double>(fast.size()) / 1e6,
                100.0 * static_cast<double>(fast.size()) / static_cast<double>(file.size()),
                megabytes / fastSeconds, megabytes / exhaustiveSeconds, exhaustiveSeconds / fastSeconds,
                same ? "identical" : "DIFFER");
    std::fflush(stdout);
    return same;
}

} // namespace

int main()
{
    std::printf("chunk compressor, MB = 10^6 bytes, compressed size as %% of the input\n");
    bool same = Measure("firmware-like", FirmwareLike(kImageSize));
    same = Measure("random", RandomBytes(kImageSize)) && same;
    same = Measure("broken runs", BrokenRuns(1 << 20)) && same;
    same = Measure("broken patterns", BrokenPatterns(1 << 20)) && same;
    same = Measure("two letters", TwoLetters(1 << 20)) && same;
    return same ? 0 : 1;
}
