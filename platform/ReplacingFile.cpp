#include "ReplacingFile.h"

#include "Error.h"
#include "Utils.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    const auto cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

} // namespace

TReplacingFile::TReplacingFile(const std::string& target) : target_(target)
{
    std::string pattern = FolderOf(target) + "." + ExtractFileName(target) + ".partXXXXXX";
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0)
        throw TError("Unable to open file " + target + " " + std::to_string(errno));
    tempName_ = pattern;
    // mkstemp makes the file private; give it the usual permissions instead.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

TReplacingFile::~TReplacingFile()
{
    Discard();
}

void TReplacingFile::Write(const char* data, std::size_t count)
{
    if (fd_ < 0)
        throw TError("Cannot write file " + target_);
    while (count > 0) {
        const ssize_t n = ::write(fd_, data, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TError("Cannot write file " + target_ + ": " + SystemErrorText(errno));
        data += n;
        count -= static_cast<std::size_t>(n);
    }
}

void TReplacingFile::Commit()
{
    if (fd_ < 0)
        throw TError("Cannot write file " + target_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(tempName_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempName_.c_str());
        tempName_.clear();
        throw TError("Cannot write file " + target_ + ": " + SystemErrorText(error));
    }
    tempName_.clear();
}

void TReplacingFile::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempName_.empty()) {
        ::unlink(tempName_.c_str());
        tempName_.clear();
    }
}
