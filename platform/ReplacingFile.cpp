#include "platform/ReplacingFile.h"

#include "platform/Clock.h"
#include "platform/CommitPoint.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

std::atomic<TTempFileWatch*> tempWatch{nullptr};

std::string FolderOf(const std::string& path)
{
    const auto cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Six letters or digits that differ from call to call and from process to
// process; a clash only costs another try.
std::string UniqueSuffix()
{
    static std::atomic<std::uint64_t> calls{0};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint64_t x = static_cast<std::uint64_t>(GetTickCount()) ^
                      static_cast<std::uint64_t>(::getpid()) << 40 ^ (calls++ + 1) * 0x9E3779B97F4A7C15ull;
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        suffix += kLetters[(x >> 33) % (sizeof kLetters - 1)];
    }
    return suffix;
}

} // namespace

void WatchTempFiles(TTempFileWatch* watch)
{
    tempWatch = watch;
}

TReplacingFile::TReplacingFile(const std::string& target, TTempNameFn onTempName)
    : target_(target), onTempName_(std::move(onTempName))
{
    // Not mkstemp: its file is private, and widening that means flipping the
    // process-wide umask under the other threads' feet. A plain exclusive
    // create gets the usual permissions, and close-on-exec keeps the file out
    // of any program started meanwhile.
    // The name is cut so that the longest name a folder takes still leaves
    // room for the dot and the suffix.
    const std::string stem = FolderOf(target) + "." + ExtractFileName(target).substr(0, 200) + ".part";
    // A name the folder cannot hold would only fail at the rename, after the
    // whole transfer.
    const std::string folder = FolderOf(target).empty() ? "." : FolderOf(target);
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    int error = nameMax > 0 && ExtractFileName(target).size() > static_cast<std::size_t>(nameMax)
                    ? ENAMETOOLONG
                    : EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const std::string name = stem + UniqueSuffix();
        fd_.Reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd_.Valid()) {
            tempName_ = name;
            if (TTempFileWatch* watch = tempWatch) {
                std::error_code ec;
                watchedName_ = std::filesystem::absolute(name, ec).string();
                if (!ec)
                    watch->TempMade(watchedName_);
            }
            BeginReplacingFile();
            if (onTempName_)
                onTempName_(tempName_);
            return;
        }
        error = errno;
    }
    throw TError("Unable to open file " + target + " " + std::to_string(error) + " (" +
                 SystemErrorText(error) + ")");
}

TReplacingFile::~TReplacingFile()
{
    Discard();
}

void TReplacingFile::Write(const char* data, std::size_t count)
{
    if (!fd_.Valid())
        throw TError("Cannot write file " + target_);
    while (count > 0) {
        const ssize_t n = ::write(fd_.Get(), data, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TError("Cannot write file " + target_ + ": " + SystemErrorText(errno));
        data += n;
        count -= static_cast<std::size_t>(n);
        written_ += n;
    }
}

void TReplacingFile::Commit()
{
    if (!fd_.Valid())
        throw TError("Cannot write file " + target_);
    if (!fd_.Close()) {
        const int error = errno;
        Discard();
        throw TError("Cannot write file " + target_ + ": " + SystemErrorText(error));
    }
    // An interrupt from here on waits for the rename, so the run never ends
    // as a failure behind a target that has just been replaced.
    AtCommitPoint([this] {
        if (::rename(tempName_.c_str(), target_.c_str()) != 0) {
            const int error = errno;
            ::unlink(tempName_.c_str());
            Forget();
            throw TError("Cannot write file " + target_ + ": " + SystemErrorText(error));
        }
        Forget();
    });
}

void TReplacingFile::Forget()
{
    tempName_.clear();
    if (TTempFileWatch* watch = tempWatch; watch && !watchedName_.empty())
        watch->TempGone(watchedName_);
    watchedName_.clear();
    if (onTempName_)
        onTempName_("");
}

void TReplacingFile::Discard()
{
    fd_.Reset();
    if (!tempName_.empty()) {
        ::unlink(tempName_.c_str());
        Forget();
        DropReplacingFile();
    }
}
