#pragma once
// A file written beside its target under a temporary name and renamed over the
// target only when Commit is called, so a failed or cancelled write never
// leaves a partial file and never destroys the file it was meant to replace.

#include <cstddef>
#include <string>

class TReplacingFile {
public:
    // Creates the temporary file in target's folder; raises TError.
    explicit TReplacingFile(const std::string& target);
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

private:
    std::string target_;
    std::string tempName_;
    int fd_ = -1;
};
