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
    TFd fd_;
    std::int64_t written_ = 0;
    TTempNameFn onTempName_;

    void Forget();
};
