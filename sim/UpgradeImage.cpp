/*
 * Tells the image from the filler behind it. A plain image is compared by its expected length; a
 * compressed one is walked chunk by chunk, each header checked before its chunk is decoded.
 */
#include "sim/UpgradeImage.h"

#include "sim/BlockTransfer.h"
#include "upgrade/ChunkFormat.h"
#include "platform/Error.h"
#include "platform/WireBytes.h"

namespace sim {

namespace {

bool PlausibleHeader(std::string_view rest)
{
    if (rest.size() < kChunkHeaderSize)
        return false;
    const std::uint32_t chunkLength = DecodeLE32(rest);
    const std::uint32_t rawLength = DecodeLE32(rest.substr(4));
    return rawLength >= 1 && rawLength <= kChunkRawSize && chunkLength > kChunkHeaderSize &&
           chunkLength <= kChunkHeaderSize + kChunkRawSize && chunkLength <= rest.size();
}

} // namespace

bool PlainImageMatches(std::string_view blocks, std::string_view expected)
{
    // The size test comes first, as the unsigned subtraction would otherwise wrap.
    return blocks.size() >= expected.size() && blocks.size() - expected.size() < kBlockSize &&
           blocks.substr(0, expected.size()) == expected;
}

std::string DecodeCompressedImage(std::string_view blocks)
{
    std::string image;
    std::size_t at = 0;
    while (PlausibleHeader(blocks.substr(at))) {
        const std::uint32_t chunkLength = DecodeLE32(blocks.substr(at));
        // A short chunk ends the image. One of exactly full chunks has none, and the loop then
        // stops at the filler.
        const bool last = DecodeLE32(blocks.substr(at + 4)) < kChunkRawSize;
        try {
            image += DecompressChunks(blocks.substr(at, chunkLength));
        } catch (const TError&) {
            // Filler is shorter than a block, so with more than that left the chunk is truly
            // broken.
            if (blocks.size() - at >= kBlockSize)
                throw;
            break; // filler that happened to look like a chunk
        }
        at += chunkLength;
        if (last)
            break;
    }
    if (blocks.size() - at >= kBlockSize)
        throw TError("the compressed stream breaks off at byte " + std::to_string(at));
    return image;
}

} // namespace sim
