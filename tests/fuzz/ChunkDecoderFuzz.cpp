// Compressed image streams, whatever they hold; and any input compressed and
// decoded again.

#include "tests/fuzz/FuzzCheck.h"

#include "platform/Error.h"
#include "upgrade/ChunkFormat.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view in = Bytes(data, size);
    try {
        const std::string raw = DecompressChunks(in);
        // Every chunk has a header and gives at most a chunk's raw bytes.
        Require(raw.size() <= size / kChunkHeaderSize * kChunkRawSize, "the output is bounded by the chunks");
    } catch (const TError&) {
        // a malformed stream is refused with a clear text
    }
    if (size >= 1 && size <= kChunkRawSize) {
        std::string stream;
        CompressChunk(in, stream);
        Require(DecompressChunks(stream) == in, "a compressed chunk decodes to its input");
    }
    return 0;
}
