#pragma once
// A file written beside its target under a temporary name and renamed over the
// target only when Commit is called, so a failed or cancelled write never
// leaves a partial file and never destroys the file it was meant to replace.

#include "platform/Fd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Told the temporary file's name once it exists, and "" once it is gone
// (renamed or removed): for a caller that must remove it should the process
// be ended before the file can clean up after itself.
using TTempNameFn = std::function<void(const std::string& tempName)>;

// Told of every temporary file as it is made and once it is gone (renamed or
// removed), by its absolute path, on whichever thread writes it: for an owner
// that removes what this program leaves should it be killed (the user's
// agent).
class TTempFileWatch {
public:
    virtual ~TTempFileWatch() = default;
    virtual void TempMade(const std::string& path) = 0;
    virtual void TempGone(const std::string& path) = 0;
};
// The watch of this program's temporary files; null (the default): none. Set
// while no file is being written.
void WatchTempFiles(TTempFileWatch* watch);

class TReplacingFile {
public:
    // Creates the temporary file in target's folder; raises TError.
    explicit TReplacingFile(const std::string& target, TTempNameFn onTempName = nullptr);
    // Removes the temporary file unless Commit succeeded.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // Appends bytes; raises TError.
    void Write(const char* data, std::size_t count);
    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }

    // Flushes, closes and renames over the target; raises TError.
    void Commit();
    // Drops the temporary file (also done by the destructor).
    void Discard();

    const std::string& Target() const { return target_; }
    const std::string& TempName() const { return tempName_; }
    // Bytes written so far.
    std::int64_t Written() const { return written_; }

private:
    std::string target_;
    std::string tempName_;
    std::string watchedName_; // as the watch was told it
    TFd fd_;
    std::int64_t written_ = 0;
    TTempNameFn onTempName_;

    void Forget();
};
