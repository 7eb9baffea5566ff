/*
 * Reads a file through its descriptor and turns a failed open, read or seek into an exception
 * carrying the system's reason. Position and size both come from seeking, so reads and seeks share
 * the one offset the descriptor keeps. Writing is refused outright.
 */
#include "platform/Stream.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::int64_t TStream::Size()
{
    // The size is found by seeking to the end, so the offset is saved first and restored after;
    // otherwise the next read would start at the end.
    const std::int64_t here = Position();
    const std::int64_t size = Seek(0, TSeekOrigin::End);
    Seek(here, TSeekOrigin::Begin);
    return size;
}

TFileStream::TFileStream(const std::string& fileName)
    : fileName_(fileName), fd_(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (!fd_.Valid())
        throw TError("Cannot open file \"" + fileName + "\". " + SystemErrorText(errno));
}

TFileStream::~TFileStream() = default;

std::int64_t TFileStream::Read(char* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_.Get(), buffer + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw TError("Cannot read from file " + fileName_ + ": " + SystemErrorText(errno));
        // Only the end of the file gives a short count; a partial read goes round again for the
        // rest.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const char*, std::int64_t)
{
    throw TError("Stream write error");
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::Begin     ? SEEK_SET
                       : origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
    const off_t at = ::lseek(fd_.Get(), offset, whence);
    if (at < 0)
        throw TError("Cannot seek in file " + fileName_ + ": " + SystemErrorText(errno));
    return at;
}
