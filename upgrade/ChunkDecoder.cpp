/*
 * Turns a compressed stream back into the raw image and raises TError at the first thing that does
 * not fit the format. DecompressChunks walks the headers, checks both lengths and either appends a
 * stored payload or hands it to DecodeTokens, which pulls bits and bytes through a reader made for
 * that chunk. The chunks share one output string, so the token decoder notes where its own part
 * begins. A chunk must use up its payload and yield exactly its raw length.
 */
#include "upgrade/ChunkFormat.h"

#include "platform/Error.h"
#include "platform/WireBytes.h"

#include <cstdint>

namespace {

[[noreturn]] void FailChunk(std::size_t chunkOffset, const std::string& what)
{
    throw TError("Malformed compressed stream: " + what + " (chunk at offset " + std::to_string(chunkOffset) +
                 ")");
}

// The payload of one compressed chunk: bytes are taken from the front, bits
// from the back, and the two must never meet.
class TPayloadReader {
public:
    TPayloadReader(std::string_view payload, std::size_t chunkOffset)
        : payload_(payload), chunkOffset_(chunkOffset)
    {
    }

    unsigned char Byte()
    {
        // The sum is what both ends have taken together; held at or below the payload size, it
        // also keeps Unused from wrapping below zero.
        if (bytesTaken_ + bitBytesTaken_ >= payload_.size())
            Fail("a token reads past the byte stream");
        return static_cast<unsigned char>(payload_[bytesTaken_++]);
    }

    bool Bit()
    {
        if (bitsLeft_ == 0) {
            if (bytesTaken_ + bitBytesTaken_ >= payload_.size())
                Fail("a token reads past the bit stream");
            ++bitBytesTaken_;
            // The count is already raised, so the first bit byte is the payload's last. Bits leave
            // it from the top: 0xA0 gives 1, 0, 1 and then five zeros.
            bitByte_ = static_cast<unsigned char>(payload_[payload_.size() - bitBytesTaken_]);
            bitsLeft_ = 8;
        }
        --bitsLeft_;
        return (bitByte_ >> bitsLeft_) & 1;
    }

    // Counts equal bits up to the first different one, which is consumed too.
    std::size_t CountUntil(bool stop)
    {
        std::size_t count = 0;
        while (Bit() != stop)
            ++count;
        return count;
    }

    std::size_t Unused() const { return payload_.size() - bytesTaken_ - bitBytesTaken_; }
    // The bits after the last token in the last bit byte read, which the
    // writer completes with zeros.
    unsigned Padding() const { return bitByte_ & ((1u << bitsLeft_) - 1); }

    [[noreturn]] void Fail(const std::string& what) const { FailChunk(chunkOffset_, what); }

private:
    std::string_view payload_;
    std::size_t chunkOffset_;
    std::size_t bytesTaken_ = 0;
    std::size_t bitBytesTaken_ = 0;
    unsigned char bitByte_ = 0;
    int bitsLeft_ = 0;
};

void DecodeTokens(TPayloadReader& in, std::size_t rawLength, std::string& out)
{
    const std::size_t start = out.size();
    const std::size_t end = start + rawLength;
    while (out.size() < end) {
        if (!in.Bit()) {
            const std::size_t a = 2 * in.CountUntil(true) + in.Bit();
            if (a == 0)
                in.Fail("an empty literal run");
            if (a > end - out.size())
                in.Fail("the output exceeds the raw length");
            for (std::size_t k = 0; k < a; ++k)
                out.push_back(static_cast<char>(in.Byte()));
        } else {
            // Bits 1 and 0 with the byte 0x05 make 0x105, a distance of 261. All ten bits set make
            // 1023, so only the lower limit needs a check.
            std::size_t d = in.Bit() ? 0x100 : 0;
            d |= in.Bit() ? 0x200 : 0;
            d |= in.Byte();
            const std::size_t length = 2 * (in.CountUntil(false) + 2) + in.Bit();
            if (d < kMatchMinDistance)
                in.Fail("a match distance of " + std::to_string(d));
            // Earlier chunks are in out as well, so the distance is held against this chunk's own
            // output; this also keeps the index of the copy from wrapping.
            if (d > out.size() - start)
                in.Fail("a match reaches before the chunk start");
            if (length > end - out.size())
                in.Fail("the output exceeds the raw length");
            // One byte at a time: the copy may overlap what it produces.
            for (std::size_t k = 0; k < length; ++k)
                out.push_back(out[out.size() - d]);
        }
    }
    if (in.Unused() != 0)
        in.Fail(std::to_string(in.Unused()) + " unused bytes");
    if (in.Padding() != 0)
        in.Fail("padding bits that are not 0");
}

} // namespace

std::string DecompressChunks(std::string_view stream)
{
    std::string out;
    std::size_t at = 0;
    bool ended = false; // a chunk of fewer than kChunkRawSize bytes ends the image
    while (at < stream.size()) {
        if (stream.size() - at < kChunkHeaderSize)
            FailChunk(at, "truncated chunk header");
        if (ended)
            FailChunk(at, "a chunk after the short last one");
        const std::uint32_t chunkLength = DecodeLE32(stream.substr(at));
        const std::uint32_t rawLength = DecodeLE32(stream.substr(at + 4));
        if (chunkLength < kChunkHeaderSize)
            FailChunk(at, "chunk length " + std::to_string(chunkLength) + " is below the header size");
        // With a length of at least 8 and at most what remains, the payload size cannot wrap and
        // at moves forward without passing the end.
        if (chunkLength > stream.size() - at)
            FailChunk(at, "chunk length " + std::to_string(chunkLength) + " runs past the end of the data");
        if (rawLength == 0 || rawLength > kChunkRawSize)
            FailChunk(at, "raw length " + std::to_string(rawLength) + " is out of range");

        const std::string_view payload = stream.substr(at + kChunkHeaderSize, chunkLength - kChunkHeaderSize);
        // A stored chunk is 20480 + 8 = 20488 bytes long. Lengths from 20480 to 20487 pass this
        // test too, but the size check refuses them.
        if (IsStoredChunk(chunkLength, rawLength)) {
            if (payload.size() != kChunkRawSize)
                FailChunk(at, "stored chunk of length " + std::to_string(chunkLength));
            out.append(payload);
        } else {
            TPayloadReader reader(payload, at);
            DecodeTokens(reader, rawLength, out);
        }
        at += chunkLength;
        // An image of 50000 bytes comes as 20480, 20480 and 9040; one that is an exact multiple of
        // 20480 ends on a full chunk and leaves this false.
        ended = rawLength < kChunkRawSize;
    }
    return out;
}
