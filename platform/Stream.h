#pragma once
// Byte streams: the abstract stream the upgrade reads its image through, and
// a read-only file stream.

#include "platform/Fd.h"

#include <cstdint>
#include <string>

enum class TSeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    // Copies up to count bytes into buffer; returns how many (0 at the end).
    virtual std::int64_t Read(char* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const char* buffer, std::int64_t count) = 0;
    // Returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    std::int64_t Size();
};

// A file opened for reading only. Read raises TError when the system read
// fails, so a broken file never reads as a short one.
class TFileStream : public TStream {
public:
    explicit TFileStream(const std::string& fileName); // raises TError
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(char* buffer, std::int64_t count) override;
    std::int64_t Write(const char* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

private:
    std::string fileName_;
    TFd fd_;
};
