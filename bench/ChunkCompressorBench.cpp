// Speed of the chunk compressor against the exhaustive search it must equal
// byte for byte, on a firmware-like image, on random bytes and on two inputs
// built to be hard for an indexed search. Prints its figures; exits 1 when
// the two compressors disagree.

#include "upgrade/ChunkFormat.h"
#include "tests/upgrade/ChunkReference.h"
#include "bench/BenchInputs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

namespace {

constexpr std::size_t kImageSize = 4 << 20;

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
    bool same = Measure("firmware-like", bench::FirmwareLike(kImageSize));
    same = Measure("text-like", bench::TextLike(kImageSize)) && same;
    same = Measure("random", bench::RandomBytes(kImageSize)) && same;
    same = Measure("broken runs", BrokenRuns(1 << 20)) && same;
    same = Measure("broken patterns", BrokenPatterns(1 << 20)) && same;
    same = Measure("two letters", TwoLetters(1 << 20)) && same;
    return same ? 0 : 1;
}
