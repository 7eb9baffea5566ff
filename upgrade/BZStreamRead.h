#pragma once
// A read-only stream over a ROM upgrade file that delivers the file's bytes
// compressed, one 20480-byte chunk at a time, in the chunk format the boot
// loader decodes (see ChunkFormat.h).

#include "upgrade/ChunkFormat.h"
#include "platform/Stream.h"

#include <functional>
#include <memory>
#include <string>

class TBZStreamRead : public TStream {
public:
    // Opens fileName for reading; raises TError when it cannot. onLog, when
    // set, hears "compress block <chunk length> <raw length>" per chunk.
    explicit TBZStreamRead(const std::string& fileName,
                           std::function<void(const std::string&)> onLog = nullptr);
    ~TBZStreamRead() override;

    // Copies up to count compressed bytes; 0 once everything has been read.
    // Raises TError when the file cannot be read in full any more (it shrank
    // or failed), so no chunk ever holds bytes that are not the file's.
    std::int64_t Read(char* buffer, std::int64_t count) override;
    // Always raises "Error, Write not supported on BZ read streams".
    std::int64_t Write(const char* buffer, std::int64_t count) override;
    // Passed to the file: size and position are those of the uncompressed file.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

private:
    void CompressNextChunk();

    std::unique_ptr<TFileStream> source_;
    std::int64_t imageSize_;       // the file's size when opened: the image sent
    std::string output_;           // compressed bytes; never grows past its reserve
    std::size_t readPosition_ = 0; // next byte of output_ to hand out
    std::string work_;             // the file bytes of the chunk being compressed
    TChunkCompressor compressor_;
    std::function<void(const std::string&)> onLog_;
};
