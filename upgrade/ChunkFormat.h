#pragma once
// The compressed image format: chunks of up to 20480 file bytes, each with an
// 8-byte header (chunk length, raw length; both 32-bit little-endian), a byte
// stream and a reversed bit stream, or stored as they are when compression
// would not pay.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// File bytes per chunk; only the image's last chunk holds fewer.
inline constexpr std::size_t kChunkRawSize = 20480;
// The header: the chunk's whole length (header included), then its raw length.
inline constexpr std::size_t kChunkHeaderSize = 8;

// A match token copies bytes from 5 to 1023 back in the chunk's output (the
// distance is two bits and a byte).
inline constexpr std::size_t kMatchMinDistance = 5;
inline constexpr std::size_t kMatchMaxDistance = 1023;
// The shortest match a token can say: 2 x (0 + 2) + 0.
inline constexpr std::size_t kMatchMinLength = 4;

// A full chunk that would not shrink is stored: its payload is the raw bytes.
// No compressed full chunk is this long, so the lengths alone tell the two apart.
constexpr bool IsStoredChunk(std::size_t chunkLength, std::size_t rawLength)
{
    return rawLength == kChunkRawSize && chunkLength >= kChunkRawSize;
}

// Compresses the chunks of a stream one after another. The match finder's
// tables (some 300 KiB) are made once and reused, so each chunk costs only its
// own work: tables made and freed per chunk go back to the system and are
// faulted in again for the next one.
class TChunkCompressor {
public:
    TChunkCompressor();
    ~TChunkCompressor();
    TChunkCompressor(const TChunkCompressor&) = delete;
    TChunkCompressor& operator=(const TChunkCompressor&) = delete;

    // Appends the chunk that encodes raw (1 to 20480 bytes) to out.
    void Compress(std::string_view raw, std::string& out);

    struct TTables;

private:
    std::unique_ptr<TTables> tables_;
};

// Appends the chunk that encodes raw (1 to 20480 bytes) to out, with tables
// of its own: for a single chunk.
void CompressChunk(std::string_view raw, std::string& out);

// Decodes a whole compressed stream (chunks back to back); raises TError
// with a clear text for a malformed stream.
std::string DecompressChunks(std::string_view stream);
