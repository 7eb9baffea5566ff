// The compressing read stream over a ROM file: what it hands out, in which
// pieces, what its size and position say, and how it ends on a file that
// can no longer be read in full.

#include "upgrade/BZStreamRead.h"
#include "upgrade/ChunkFormat.h"
#include "tests/upgrade/ChunkReference.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Writes an image to a temporary file, opens a TBZStreamRead on it and compares the output with a
// reference compressor or decompresses it back. Two scales meet here: Read hands out compressed
// bytes, while Size and Position count bytes of the uncompressed file, which is taken in chunks of
// 20480. Reading uses a stream up, so each test, or each pass of a loop, opens its own after
// creating the file.
class TTempFile {
public:
    explicit TTempFile(const std::string& content)
        : path_(TempPath() + "linkbench-bz-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        SaveStringToFile(content, path_);
    }
    ~TTempFile() { ::unlink(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The fixed seed gives the same bytes for the same size on every run. Runs of up to 600 equal
// bytes compress well; between them every fourth byte is 0xE5 and the others are random values
// below 16. The last round may overshoot, so the result is cut to size.
std::string FirmwareLike(std::size_t size)
{
    std::mt19937 rng(5);
    std::string s;
    while (s.size() < size) {
        if (rng() % 4 == 0)
            s.append(1 + rng() % 600, '\xFF');
        for (int k = 0; k < 200; ++k)
            s.push_back(static_cast<char>(k % 4 == 0 ? 0xE5 : rng() % 16));
    }
    s.resize(size);
    return s;
}

// Everything the stream hands out, in reads of pieceSize bytes.
std::string ReadAll(TBZStreamRead& stream, std::int64_t pieceSize,
                    std::vector<std::int64_t>* pieces = nullptr)
{
    std::string all;
    std::vector<char> buffer(static_cast<std::size_t>(pieceSize));
    for (;;) {
        const std::int64_t n = stream.Read(buffer.data(), pieceSize);
        // Zero is taken as the end, so pieceSize must be positive: a read of length 0 also returns
        // 0 and would stop the loop at once.
        if (n == 0)
            return all;
        if (pieces)
            pieces->push_back(n);
        all.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

TEST(BZStreamRead, DeliversTheCompressedImageInAnyReadSize)
{
    const std::string file = FirmwareLike(3 * kChunkRawSize + 777);
    const std::string expected = reference::CompressStream(file);
    const TTempFile temp(file);
    // Reads of 1 and 7 bytes split even the 8-byte chunk header, while 150000 asks for more than
    // the whole file of 62217 bytes.
    for (std::int64_t pieceSize : {1, 7, 1024, 5000, 150000}) {
        TBZStreamRead stream(temp.Path());
        const std::string got = ReadAll(stream, pieceSize);
        EXPECT_EQ(got, expected) << "reads of " << pieceSize;
    }
}

TEST(BZStreamRead, ReadsOf1024AreFullUntilTheLast)
{
    // The sixth chunk holds a single byte and compresses to just 10. To keep a read full across a
    // chunk border, the stream has to join the tail of one chunk to the head of the next.
    const std::string file = FirmwareLike(5 * kChunkRawSize + 1);
    const TTempFile temp(file);
    TBZStreamRead stream(temp.Path());
    std::vector<std::int64_t> pieces;
    const std::string all = ReadAll(stream, 1024, &pieces);
    ASSERT_FALSE(pieces.empty());
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k)
        EXPECT_EQ(pieces[k], 1024) << "piece " << k;
    EXPECT_GE(pieces.back(), 1);
    EXPECT_EQ(DecompressChunks(all), file);
}

TEST(BZStreamRead, SizeIsTheFilesAndPositionMovesByChunks)
{
    const std::string file = FirmwareLike(2 * kChunkRawSize + 100);
    const TTempFile temp(file);
    TBZStreamRead stream(temp.Path());
    EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(stream.Position(), 0);

    std::vector<std::int64_t> positions;
    char buffer[1024];
    // Position jumps when a chunk is taken in, not with every read: the first 1024 compressed
    // bytes already put it at 20480, and the last chunk adds 100 to reach 41060.
    while (stream.Read(buffer, sizeof buffer) > 0)
        if (positions.empty() || positions.back() != stream.Position())
            positions.push_back(stream.Position());
    EXPECT_EQ(positions, (std::vector<std::int64_t>{20480, 40960, 41060}));
    EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(file.size()));
}

TEST(BZStreamRead, LogsEachChunk)
{
    const TTempFile temp(std::string(kChunkRawSize, 'z') + "abc");
    std::vector<std::string> lines;
    TBZStreamRead stream(temp.Path(), [&](const std::string& line) { lines.push_back(line); });
    ReadAll(stream, 1024);
    // The compressed length comes first, then the raw one: "abc" takes 12 bytes, 8 of them header.
    EXPECT_EQ(lines, (std::vector<std::string>{"compress block 1295 20480", "compress block 12 3"}));
}

TEST(BZStreamRead, EmptyFileGivesAnEmptyStream)
{
    const TTempFile temp("");
    int logged = 0;
    TBZStreamRead stream(temp.Path(), [&](const std::string&) { ++logged; });
    char buffer[1024];
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(logged, 0);
    EXPECT_EQ(stream.Size(), 0);
}

TEST(BZStreamRead, RefusesWritesAndBadCalls)
{
    const TTempFile temp("abc");
    TBZStreamRead stream(temp.Path());
    try {
        stream.Write("x", 1);
        FAIL() << "Write succeeded";
    } catch (const TError& e) {
        EXPECT_STREQ(e.what(), "Error, Write not supported on BZ read streams");
    }
    char buffer[4];
    EXPECT_THROW(stream.Read(buffer, -1), TError);
    EXPECT_THROW(stream.Read(nullptr, 4), TError);
    EXPECT_EQ(stream.Read(buffer, 0), 0);
    // The file is opened in the constructor, so a missing one is reported there and not at the
    // first read.
    EXPECT_THROW(TBZStreamRead("/nonexistent/linkbench/rom.rmg"), TError);
}

TEST(BZStreamRead, FileThatShrinksEndsTheStreamWithAnError)
{
    // The stream must never hand out bytes that are not the file's: once the
    // file is shorter than when it was opened, reading fails.
    const std::string file = FirmwareLike(3 * kChunkRawSize);
    const std::string expected = reference::CompressStream(file);
    // The cuts leave nothing, exactly the first chunk, or 5000 bytes of the second.
    for (std::size_t shrunkTo :
         {std::size_t{0}, std::size_t{kChunkRawSize}, std::size_t{kChunkRawSize + 5000}}) {
        const TTempFile temp(file);
        TBZStreamRead stream(temp.Path());
        char buffer[1024];
        std::string got;
        got.append(buffer, static_cast<std::size_t>(stream.Read(buffer, sizeof buffer)));
        ASSERT_EQ(::truncate(temp.Path().c_str(), static_cast<off_t>(shrunkTo)), 0);
        try {
            for (std::int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;)
                got.append(buffer, static_cast<std::size_t>(n));
            // Reached when Read reports a normal end with 0. Unlike FAIL, ADD_FAILURE does not
            // return, so the remaining sizes still run.
            ADD_FAILURE() << "shrunk to " << shrunkTo << ": no error";
        } catch (const TError& e) {
            EXPECT_STREQ(e.what(), "Error (Cannot read the ROM file)");
        }
        // Output from before the error must be a prefix of the right stream; how long it gets is
        // left open.
        EXPECT_EQ(got, expected.substr(0, got.size())) << "shrunk to " << shrunkTo;
        EXPECT_THROW(stream.Read(buffer, sizeof buffer), TError) << "the failure must stay";
    }
}

} // namespace
