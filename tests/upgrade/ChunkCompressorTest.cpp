// The chunk compressor: the format's worked examples byte for byte, and the
// fast match search held against the plain exhaustive one on many kinds of
// data, with every result decoded back.

#include "upgrade/ChunkFormat.h"
#include "tests/upgrade/ChunkReference.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::uint32_t LE32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
    return v;
}

std::string Compress(const std::string& raw)
{
    std::string out;
    CompressChunk(raw, out);
    return out;
}

// The compressed image stream of a whole file, chunk by chunk, by one
// compressor as the read stream does: what one chunk leaves in the tables
// must never change the next.
std::string CompressFile(const std::string& file)
{
    TChunkCompressor compressor;
    std::string out;
    for (std::size_t at = 0; at < file.size(); at += kChunkRawSize)
        compressor.Compress(std::string_view(file).substr(at, kChunkRawSize), out);
    return out;
}

std::string RandomBytes(std::size_t size, std::mt19937& rng)
{
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

TEST(ChunkCompressor, WorkedExamples)
{
    struct TCase {
        const char* name;
        std::string raw;
        const char* chunk;
    };
    const TCase cases[] = {
        {"abc", "abc", "0C 00 00 00 03 00 00 00 61 62 63 30"},
        {"literal run of 5, match d=5 L=10", "abcdeabcdeabcde",
         "10 00 00 00 0F 00 00 00 61 62 63 64 65 05 E0 1C"},
        {"single byte", "x", "0A 00 00 00 01 00 00 00 78 60"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Hex(Compress(c.raw)), c.chunk) << c.name;
}

TEST(ChunkCompressor, EqualBytesMakeOneLongMatch)
{
    const std::string chunk = Compress(std::string(kChunkRawSize, '\x5A'));
    ASSERT_EQ(chunk.size(), 1295u);
    EXPECT_EQ(LE32(chunk, 0), 1295u);
    EXPECT_EQ(LE32(chunk, 4), 20480u);
    // Five literals, then the distance byte of the match.
    EXPECT_EQ(chunk.substr(8, 6), std::string(5, '\x5A') + '\x05');
}

TEST(ChunkCompressor, FullChunkThatWouldNotShrinkIsStored)
{
    std::mt19937 rng(7);
    const std::string raw = RandomBytes(kChunkRawSize, rng);
    const std::string chunk = Compress(raw);
    ASSERT_EQ(chunk.size(), 8u + 20480u);
    EXPECT_EQ(LE32(chunk, 0), 8u + 20480u);
    EXPECT_EQ(LE32(chunk, 4), 20480u);
    EXPECT_EQ(chunk.substr(8), raw);
}

TEST(ChunkCompressor, StoresAFullChunkFromExactly20480Bytes)
{
    // Random bytes, then a run of r equal bytes: literals up to 5 bytes into
    // the run and one match. That compresses to 21775 - r bytes, so r = 1296
    // gives the longest compressed full chunk and r = 1295 just too long.
    std::mt19937 rng(12);
    const std::string prefix = RandomBytes(kChunkRawSize, rng);
    const auto withRun = [&](std::size_t r) {
        return prefix.substr(0, kChunkRawSize - r) + std::string(r, '\0');
    };

    const std::string longest = Compress(withRun(1296));
    EXPECT_EQ(LE32(longest, 0), 20479u);
    EXPECT_EQ(longest.size(), 20479u);

    const std::string raw = withRun(1295);
    const std::string stored = Compress(raw);
    EXPECT_EQ(LE32(stored, 0), 8u + 20480u);
    EXPECT_EQ(stored.substr(8), raw);
}

TEST(ChunkCompressor, ShortChunkIsNeverStored)
{
    std::mt19937 rng(8);
    const std::string raw = RandomBytes(kChunkRawSize - 1, rng);
    const std::string chunk = Compress(raw);
    EXPECT_GT(chunk.size(), 8u + raw.size()); // longer than stored, but compressed
    EXPECT_EQ(DecompressChunks(chunk), raw);
}

TEST(ChunkCompressor, OneByteBeyondAFullChunkGivesATenByteChunk)
{
    std::mt19937 rng(9);
    const std::string file = RandomBytes(kChunkRawSize + 1, rng);
    const std::string stream = CompressFile(file);
    const std::string last = stream.substr(stream.size() - 10);
    EXPECT_EQ(LE32(last, 0), 10u);
    EXPECT_EQ(LE32(last, 4), 1u);
    EXPECT_EQ(last[8], file.back());
    EXPECT_EQ(static_cast<unsigned char>(last[9]), 0x60);
}

TEST(ChunkCompressor, AppendsAfterWhatIsAlreadyThere)
{
    std::string out = "prefix";
    CompressChunk("abc", out);
    EXPECT_EQ(out, "prefix" + Compress("abc"));
}

TEST(ChunkCompressor, RejectsChunksOfWrongSize)
{
    std::string out = "kept";
    EXPECT_THROW(CompressChunk("", out), TError);
    EXPECT_THROW(CompressChunk(std::string(kChunkRawSize + 1, 'a'), out), TError);
    EXPECT_EQ(out, "kept");
}

// Kinds of data that stress the match search in different ways.
using TGenerator = std::function<std::string(std::size_t size, std::mt19937& rng)>;

std::string TextLike(std::size_t size, std::mt19937& rng)
{
    static const char* words[] = {"the", "device", "block", "sent", "error",   "boot",  "loader", "image",
                                  "a",   "of",     "to",    "ROM",  "upgrade", "chunk", "\n"};
    std::string s;
    while (s.size() < size) {
        s += words[rng() % std::size(words)];
        s += rng() % 5 == 0 ? ", " : " ";
    }
    s.resize(size);
    return s;
}

// Runs of a few byte values, lengths from 1 to beyond the window, so that
// candidates tie over long stretches and runs break just before the end.
std::string Runs(std::size_t size, std::mt19937& rng)
{
    static const std::size_t lengths[] = {1, 2, 3, 4, 5, 6, 9, 17, 300, 1019, 1023, 1024, 1500, 3000};
    std::string s;
    while (s.size() < size)
        s.append(lengths[rng() % std::size(lengths)], "\xFF\x00\x01"[rng() % 3]);
    s.resize(size);
    return s;
}

// A two- or three-letter alphabet: long candidate lists and many equal lengths.
std::string SmallAlphabet(std::size_t size, std::mt19937& rng)
{
    const unsigned letters = 2 + rng() % 2;
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>('a' + rng() % letters);
    return s;
}

// A random pattern repeated, with a few bytes changed here and there.
std::string NoisyPeriodic(std::size_t size, std::size_t period, std::mt19937& rng)
{
    const std::string pattern = RandomBytes(period, rng);
    std::string s(size, '\0');
    for (std::size_t k = 0; k < size; ++k)
        s[k] = pattern[k % period];
    for (std::size_t k = 0; k < size / 700; ++k)
        s[rng() % size] = static_cast<char>(rng());
    return s;
}

// Pieces of all the other kinds, and copies of earlier pieces at varied distances.
std::string Mixture(std::size_t size, std::mt19937& rng)
{
    std::string s;
    while (s.size() < size) {
        const std::size_t piece = 1 + rng() % 900;
        switch (rng() % 6) {
        case 0:
            s += RandomBytes(piece, rng);
            break;
        case 1:
            s += TextLike(piece, rng);
            break;
        case 2:
            s += Runs(piece, rng);
            break;
        case 3:
            s += SmallAlphabet(piece, rng);
            break;
        case 4:
            s += NoisyPeriodic(piece, 1 + rng() % 12, rng);
            break;
        default:
            if (!s.empty()) {
                const std::size_t from = rng() % s.size();
                s += s.substr(from, std::min(piece, s.size() - from));
            }
        }
    }
    s.resize(size);
    return s;
}

void ExpectSameAsReference(const std::string& file, const std::string& what)
{
    const std::string fast = CompressFile(file);
    const std::string expected = reference::CompressStream(file);
    ASSERT_EQ(fast.size(), expected.size()) << what;
    if (fast != expected) {
        std::size_t at = 0;
        while (fast[at] == expected[at])
            ++at;
        FAIL() << what << ": first difference at byte " << at;
    }
    EXPECT_EQ(DecompressChunks(fast), file) << what;
}

TEST(ChunkCompressor, MatchesExhaustiveSearchOnManyKindsAndSizes)
{
    const std::pair<const char*, TGenerator> kinds[] = {
        {"random", RandomBytes},           {"text", TextLike},   {"runs", Runs},
        {"small alphabet", SmallAlphabet}, {"mixture", Mixture},
    };
    const std::size_t sizes[] = {1, 4, 5, 6, 9, 1023, 1024, 1025, 20479, 20480, 20481, 40961};
    unsigned seed = 1;
    for (const auto& [name, generate] : kinds) {
        for (std::size_t size : sizes) {
            std::mt19937 rng(seed++);
            ExpectSameAsReference(generate(size, rng), std::string(name) + " of " + std::to_string(size));
        }
    }
}

TEST(ChunkCompressor, NothingOfAnEarlierChunkReachesTheNext)
{
    // The same bytes chunk after chunk: a candidate left over from the chunk
    // before would match all the way and make every later chunk a copy.
    std::mt19937 rng(77);
    const std::string text = TextLike(kChunkRawSize, rng);
    const std::string mixed = Mixture(kChunkRawSize, rng);
    ExpectSameAsReference(text + text + text + text.substr(0, 5000), "text, chunk after chunk");
    ExpectSameAsReference(mixed + text + mixed + mixed.substr(0, 300), "mixture and text, taking turns");
}

TEST(ChunkCompressor, MatchesExhaustiveSearchOnPeriodicData)
{
    // Every short period, the periods around the window's limits, and a
    // spread of the rest up to beyond the window.
    std::vector<std::size_t> periods;
    for (std::size_t p = 1; p <= 40; ++p)
        periods.push_back(p);
    for (std::size_t p = 41; p < 1017; p += 23)
        periods.push_back(p);
    for (std::size_t p = 1017; p <= 1030; ++p)
        periods.push_back(p);
    periods.push_back(1100);

    for (std::size_t period : periods) {
        std::mt19937 rng(static_cast<unsigned>(period));
        const std::size_t size = std::max<std::size_t>(3000, 2 * period + 700);
        ExpectSameAsReference(NoisyPeriodic(size, period, rng), "period " + std::to_string(period));
    }
}

TEST(ChunkCompressor, MatchesExhaustiveSearchOnCleanRepeats)
{
    // Exact repeats to the very end of the chunk: every candidate at a
    // multiple of the period ties, and the match runs into the chunk's end.
    for (std::size_t period : {1, 2, 3, 4, 5, 6, 7, 8, 255, 1023, 1024}) {
        std::mt19937 rng(static_cast<unsigned>(period) + 1000);
        const std::string pattern = RandomBytes(period, rng);
        std::string file;
        while (file.size() < kChunkRawSize)
            file += pattern;
        file.resize(kChunkRawSize);
        ExpectSameAsReference(file, "clean period " + std::to_string(period));
    }
}

} // namespace
