#pragma once
// The compressed image format: chunks of up to 20480 file bytes, each with an
// 8-byte header (chunk length, raw length), a byte stream and a reversed bit
// stream, or stored as they are when compression would not pay.

#include <string>
#include <string_view>

inline constexpr int kChunkRawSize = 20480;

// Appends the chunk that encodes raw (1 to 20480 bytes) to out.
void CompressChunk(std::string_view raw, std::string& out);

// Decodes a whole compressed stream (chunks back to back); raises TError
// with a clear text for a malformed stream.
std::string DecompressChunks(std::string_view stream);
