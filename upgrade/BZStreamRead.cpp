#include "upgrade/BZStreamRead.h"

#include "upgrade/ChunkFormat.h"
#include "platform/Error.h"

#include <algorithm>
#include <cstring>

namespace {

// Holds the unread rest (less than one chunk) plus one chunk with a wide margin.
constexpr std::size_t kOutputBufferSize = 102400;

} // namespace

TBZStreamRead::TBZStreamRead(const std::string& fileName, std::function<void(const std::string&)> onLog)
    : source_(std::make_unique<TFileStream>(fileName)), imageSize_(source_->Size()), onLog_(std::move(onLog))
{
    output_.reserve(kOutputBufferSize);
    work_.reserve(kChunkRawSize);
}

TBZStreamRead::~TBZStreamRead() = default;

std::int64_t TBZStreamRead::Read(char* buffer, std::int64_t count)
{
    if (count < 0 || (count > 0 && buffer == nullptr))
        throw TError("Invalid read of " + std::to_string(count) + " bytes from a BZ read stream");
    if (output_.size() - readPosition_ < static_cast<std::uint64_t>(count))
        CompressNextChunk();
    const std::size_t n = std::min(output_.size() - readPosition_, static_cast<std::size_t>(count));
    std::memcpy(buffer, output_.data() + readPosition_, n);
    readPosition_ += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t TBZStreamRead::Write(const char*, std::int64_t)
{
    throw TError("Error, Write not supported on BZ read streams");
}

std::int64_t TBZStreamRead::Seek(std::int64_t offset, TSeekOrigin origin)
{
    return source_->Seek(offset, origin);
}

void TBZStreamRead::CompressNextChunk()
{
    output_.erase(0, readPosition_);
    readPosition_ = 0;

    // The image is the file as it was when opened: a file that has shrunk
    // since then must end the transfer, not send a shorter or mixed image.
    const std::int64_t n = std::min<std::int64_t>(kChunkRawSize, imageSize_ - source_->Position());
    if (n <= 0)
        return;
    work_.resize(static_cast<std::size_t>(n));
    if (source_->Read(work_.data(), n) != n)
        throw TError("Error (Cannot read the ROM file)");

    const std::size_t h = output_.size();
    compressor_.Compress(work_, output_);
    if (onLog_)
        onLog_("compress block " + std::to_string(output_.size() - h) + " " + std::to_string(n));
}
