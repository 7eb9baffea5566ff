/*
 * Cuts a file into pieces of 20480 bytes and turns each into a chunk that can be decoded by
 * itself. CompressStream hands the pieces to CompressChunk, which goes through its piece greedily,
 * asking FindMatch at each position and writing literal runs and matches. Literals and low
 * distance bytes go to one string, while everything else goes to TBits as bits. The bits are put
 * behind the bytes in reverse byte order, so a reader takes bytes from the front and bits from the
 * back.
 */
#pragma once
// The chunk compressor written plainly from the format's definition: every
// candidate of the window is tried at every position. Slow on purpose; the
// tests and the benchmark hold the fast compressor against it.

#include "upgrade/ChunkFormat.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

class TBits {
public:
    void Put(int bit)
    {
        // A new byte starts as 0, so the bits left unused at the end are 0, as the decoder demands
        // of padding.
        if (count_ % 8 == 0)
            bytes_.push_back(0);
        if (bit)
            bytes_.back() |= static_cast<unsigned char>(0x80 >> (count_ % 8));
        ++count_;
    }
    const std::vector<unsigned char>& Bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t count_ = 0;
};

struct TFound {
    int start = 0;
    int length = 0;
};

// Positions below 5 have no candidate and give length 0.
inline TFound FindMatch(std::string_view work, int i)
{
    const int n = static_cast<int>(work.size());
    TFound best;
    const int farthest = static_cast<int>(kMatchMaxDistance);
    const int nearest = static_cast<int>(kMatchMinDistance);
    for (int j = std::max(0, i - farthest); j <= i - nearest; ++j) {
        int t = 0;
        // j + t may pass i, so a match can overlap the text it produces: "abcde" three times gives
        // distance 5 and length 10.
        while (i + t < n && work[i + t] == work[j + t])
            ++t;
        if (t >= best.length) // later candidates win ties
            best = {j, t};
    }
    return best;
}

inline void PutLE32(std::string& out, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>(v >> (8 * k)));
}

// The chunk for work (1 to kChunkRawSize bytes).
inline std::string CompressChunk(std::string_view work)
{
    const int n = static_cast<int>(work.size());
    std::string bytes;
    TBits bits;
    int p = 0;
    while (p < n) {
        int i = p;
        TFound m;
        // The first position with a match of 4 or more ends the literal run, even if a later one
        // would match longer. Without any, i reaches n and m is not used.
        for (; i < n; ++i) {
            m = FindMatch(work, i);
            if (m.length >= static_cast<int>(kMatchMinLength))
                break;
        }
        if (i > p) {
            const int a = i - p;
            bits.Put(0);
            for (int k = 0; k < a / 2; ++k)
                bits.Put(0);
            bits.Put(1);
            bits.Put(a % 2);
            bytes.append(work.substr(p, a));
            p = i;
        }
        if (p < n) {
            const int d = p - m.start;
            const int L = m.length;
            bits.Put(1);
            bits.Put((d >> 8) & 1);
            bits.Put((d >> 9) & 1);
            bytes.push_back(static_cast<char>(d & 0xFF));
            // Length 10 gives 1 1 1, then 0 and the parity bit 0; length 4 gives no ones at all.
            for (int k = 0; k < L / 2 - 2; ++k)
                bits.Put(1);
            bits.Put(0);
            bits.Put(L % 2);
            p += L;
        }
    }
    std::string chunk;
    const std::size_t length = kChunkHeaderSize + bytes.size() + bits.Bytes().size();
    // Only a full piece can be stored; a short one stays compressed even if it grows.
    if (static_cast<std::size_t>(n) == kChunkRawSize && length >= kChunkRawSize) {
        PutLE32(chunk, kChunkHeaderSize + kChunkRawSize);
        PutLE32(chunk, kChunkRawSize);
        chunk.append(work);
        return chunk;
    }
    PutLE32(chunk, static_cast<std::uint32_t>(length));
    PutLE32(chunk, static_cast<std::uint32_t>(n));
    chunk += bytes;
    chunk.append(bits.Bytes().rbegin(), bits.Bytes().rend());
    return chunk;
}

// A whole file as the compressed image stream: chunks of kChunkRawSize bytes.
inline std::string CompressStream(std::string_view file)
{
    std::string out;
    for (std::size_t at = 0; at < file.size(); at += kChunkRawSize)
        out += CompressChunk(file.substr(at, kChunkRawSize));
    return out;
}

} // namespace reference
