// The chunk decoder: valid streams decode, and every kind of malformed or
// hostile stream raises TError with a text naming the fault.

#include "upgrade/ChunkFormat.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The boot loader decodes these values: they are the format, not a choice.
static_assert(kChunkRawSize == 20480 && kChunkHeaderSize == 8);
// The format code and the tests share these constants, so a changed value would otherwise alter
// both sides together and the tests would still pass.
static_assert(kMatchMinDistance == 5 && kMatchMaxDistance == 1023 && kMatchMinLength == 4);
// A full raw length alone does not make a chunk stored: with 20480 raw bytes a total of 20479
// still counts as compressed. A total of 20488 with 20479 raw bytes is not stored either.
static_assert(IsStoredChunk(8 + 20480, 20480) && !IsStoredChunk(20479, 20480) &&
              !IsStoredChunk(20488, 20479));

// Each hex word separated by blanks becomes one byte, so "0C 00" gives two. Reading stops without
// an error at the first word that is not hex, which would leave a shorter stream than the case
// intends.
std::string Bytes(const std::string& hex)
{
    std::istringstream in(hex);
    std::string out;
    unsigned value;
    while (in >> std::hex >> value)
        out.push_back(static_cast<char>(value));
    return out;
}

// Low byte first, so 20488 (0x5008) becomes 08 50 00 00. The braces build the string from a list
// of four characters, which keeps zero bytes that a C string would end at.
std::string LE32(std::uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// The last piece is whatever remains, because substr stops at the end of the file: 41260 bytes are
// cut into 20480, 20480 and 300. An empty file gives an empty stream.
std::string CompressFile(const std::string& file)
{
    std::string out;
    for (std::size_t at = 0; at < file.size(); at += kChunkRawSize)
        CompressChunk(std::string_view(file).substr(at, kChunkRawSize), out);
    return out;
}

TEST(ChunkDecoder, DecodesValidStreams)
{
    EXPECT_EQ(DecompressChunks(""), "");
    // Total 12, raw length 3, three bytes and one byte of bits. 0x30 starts with 0 (literals), 0 1
    // (half of the count is 1) and 1 (the count is odd), so 3 literals; the other four bits are
    // padding.
    EXPECT_EQ(DecompressChunks(Bytes("0C 00 00 00 03 00 00 00 61 62 63 30")), "abc");
    // Bits are read from the last byte backwards: 1C, then E0. They give 5 literals, then a match
    // with distance byte 05 and length 10. The match is longer than its distance, so it copies
    // bytes it has itself just produced.
    EXPECT_EQ(DecompressChunks(Bytes("10 00 00 00 0F 00 00 00 61 62 63 64 65 05 E0 1C")), "abcdeabcdeabcde");
    const std::string stored = std::string(kChunkRawSize, 'q');
    EXPECT_EQ(DecompressChunks(LE32(kChunkHeaderSize + kChunkRawSize) + LE32(kChunkRawSize) + stored),
              stored);
    // Chunks back to back: full ones, then the short last one.
    const std::string storedChunk = LE32(kChunkHeaderSize + kChunkRawSize) + LE32(kChunkRawSize) + stored;
    // The last chunk holds one literal: 0x60 starts with 0 1 1, a run with no full pair and an odd
    // count.
    EXPECT_EQ(DecompressChunks(storedChunk + storedChunk + Bytes("0A 00 00 00 01 00 00 00 78 60")),
              stored + stored + "x");
}

TEST(ChunkDecoder, RejectsMalformedStreams)
{
    // The error is a part of the expected text, so a case can pin the fault without the whole
    // message.
    struct TCase {
        const char* name;
        std::string stream;
        const char* error;
    };
    // Most streams are one of the valid ones above with a single fault put in, so that the decoder
    // gets as far as the check in question. In "token past the bit stream", for example, one
    // literal uses 3 bits of 0x60, and the 5 zeros left start a run whose count never ends.
    const TCase cases[] = {
        {"truncated header", Bytes("0C 00 00"), "truncated chunk header"},
        {"chunk length below 8", Bytes("07 00 00 00 03 00 00 00"), "below the header size"},
        {"chunk length beyond the data", Bytes("0D 00 00 00 03 00 00 00 61 62 63 30"),
         "runs past the end of the data"},
        {"huge chunk length", Bytes("FF FF FF FF 03 00 00 00 61 62 63 30"), "runs past the end of the data"},
        {"raw length 0", Bytes("09 00 00 00 00 00 00 00 60"), "raw length 0 is out of range"},
        {"raw length 20481", Bytes("0C 00 00 00 01 50 00 00 61 62 63 30"),
         "raw length 20481 is out of range"},
        {"header only", Bytes("08 00 00 00 01 00 00 00"), "past the bit stream"},
        {"literal past the byte stream", Bytes("0B 00 00 00 03 00 00 00 61 62 30"), "past the byte stream"},
        {"token past the bit stream", Bytes("0A 00 00 00 02 00 00 00 61 60"), "past the bit stream"},
        {"match before the chunk start", Bytes("10 00 00 00 09 00 00 00 61 62 63 64 65 06 00 1C"),
         "before the chunk start"},
        {"match distance below 5", Bytes("10 00 00 00 09 00 00 00 61 62 63 64 65 03 00 1C"),
         "match distance of 3"},
        {"match beyond the raw length", Bytes("10 00 00 00 08 00 00 00 61 62 63 64 65 05 00 1C"),
         "exceeds the raw length"},
        {"literals beyond the raw length", Bytes("0C 00 00 00 02 00 00 00 61 62 63 30"),
         "exceeds the raw length"},
        {"empty literal run", Bytes("09 00 00 00 01 00 00 00 40"), "empty literal run"},
        {"unused bytes", Bytes("0D 00 00 00 03 00 00 00 61 62 63 FF 30"), "1 unused bytes"},
        {"stored chunk too long",
         LE32(kChunkHeaderSize + kChunkRawSize + 1) + LE32(kChunkRawSize) +
             std::string(kChunkRawSize + 1, 'q'),
         "stored chunk of length 20489"},
        {"second chunk broken", Bytes("0C 00 00 00 03 00 00 00 61 62 63 30 0C 00"),
         "truncated chunk header (chunk at offset 12)"},
        {"padding bit set", Bytes("0C 00 00 00 03 00 00 00 61 62 63 31"), "padding bits that are not 0"},
        {"padding bit set after a match", Bytes("10 00 00 00 0F 00 00 00 61 62 63 64 65 05 E4 1C"),
         "padding bits that are not 0"},
        {"chunk after a short one",
         Bytes("0C 00 00 00 03 00 00 00 61 62 63 30 0A 00 00 00 01 00 00 00 78 60"),
         "a chunk after the short last one (chunk at offset 12)"},
    };
    for (const TCase& c : cases) {
        try {
            DecompressChunks(c.stream);
            // Reaching this line means that the broken stream was accepted.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const TError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(ChunkDecoder, TruncationIsAnErrorExceptAtChunkEnds)
{
    // A stored chunk, a compressed one and a short one.
    std::mt19937 rng(3);
    std::string file(2 * kChunkRawSize + 300, '\0');
    // The first 20480 bytes are random and do not shrink, which makes chunk one stored. After
    // that, 40 of every 97 bytes come from three letters, so matches turn up and chunk two is
    // compressed.
    for (std::size_t k = 0; k < file.size(); ++k)
        file[k] = static_cast<char>(k < kChunkRawSize || k % 97 >= 40 ? rng() : 'a' + rng() % 3);
    const std::string stream = CompressFile(file);

    // The chunk ends are found by following the length fields from offset 0. The two low bytes are
    // enough, since a chunk is at most 20488 bytes long.
    std::vector<std::size_t> chunkEnds{0};
    while (chunkEnds.back() < stream.size())
        chunkEnds.push_back(chunkEnds.back() +
                            (static_cast<unsigned char>(stream[chunkEnds.back()]) |
                             static_cast<unsigned char>(stream[chunkEnds.back() + 1]) << 8));
    // The start of the stream and the ends of three chunks.
    ASSERT_EQ(chunkEnds.size(), 4u);

    // A cut at a chunk end leaves a valid shorter stream. For the last k the count is 61440, which
    // substr limits to the 41260 bytes of the file.
    for (std::size_t k = 0; k < chunkEnds.size(); ++k)
        EXPECT_EQ(DecompressChunks(stream.substr(0, chunkEnds[k])), file.substr(0, k * kChunkRawSize));
    // Every cut near a chunk's edges, and a spread of cuts inside.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        // Near means less than 40 bytes from an edge on either side. Both tests add instead of
        // subtracting, because an unsigned difference would wrap when the cut lies before the
        // edge.
        bool nearEdge = false;
        bool atEnd = false;
        for (std::size_t end : chunkEnds) {
            nearEdge = nearEdge || (cut + 40 > end && cut < end + 40);
            atEnd = atEnd || cut == end;
        }
        // Chunk ends are left out because they decode. Away from the edges one cut in 61 is tried,
        // which keeps the number of decodes low.
        if (atEnd || (!nearEdge && cut % 61 != 0))
            continue;
        EXPECT_THROW(DecompressChunks(stream.substr(0, cut)), TError) << "cut at " << cut;
    }
}

TEST(ChunkDecoder, SurvivesHostileBytes)
{
    // Corrupted valid streams and pure noise: an error or some output, never
    // a crash or a read out of bounds (run under the sanitizers to see).
    std::mt19937 rng(11);
    // 5000 bytes make a single chunk, with runs of x and y for matches between random stretches
    // for literals.
    std::string file(5000, '\0');
    for (std::size_t k = 0; k < file.size(); ++k)
        file[k] = static_cast<char>(k % 50 < 25 ? 'x' + rng() % 2 : rng());
    const std::string valid = CompressFile(file);

    for (int round = 0; round < 3000; ++round) {
        std::string stream = valid;
        // One to four bits are flipped, all at offset 8 or later. Both header lengths stay as they
        // were, so the damage reaches the token decoding instead of stopping at the header checks.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k)
            stream[8 + rng() % (stream.size() - 8)] ^= static_cast<char>(1 << (rng() % 8));
        try {
            // Damaged data may still decode, but the output of one chunk must not exceed 20480
            // bytes.
            EXPECT_LE(DecompressChunks(stream).size(), static_cast<std::size_t>(kChunkRawSize));
        } catch (const TError&) {
        }
    }
    for (int round = 0; round < 3000; ++round) {
        std::string noise(8 + rng() % 64, '\0');
        for (char& c : noise)
            c = static_cast<char>(rng());
        // Random lengths would nearly always fail the header checks. The true size and a raw
        // length of 1 to 300 let the noise through to the token decoder. The noise is at least 8
        // bytes long, so both replacements fit.
        noise.replace(0, 4, LE32(static_cast<std::uint32_t>(noise.size())));
        noise.replace(4, 4, LE32(1 + rng() % 300));
        try {
            DecompressChunks(noise);
        } catch (const TError&) {
        }
    }
}

} // namespace
