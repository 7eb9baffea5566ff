#pragma once
// A copy from the device, written into a private folder beside its target and
// moved over the target only by Commit: a failed, short or cancelled copy
// never leaves a partial file behind and never destroys the file it was meant
// to replace.

#include "cli/Interrupt.h"

#include <cstdint>
#include <memory>
#include <string>

class TStagedDownload {
public:
    // Creates the folder beside target; raises TError.
    explicit TStagedDownload(std::string target);
    // Removes the folder and whatever is left in it.
    ~TStagedDownload();
    TStagedDownload(const TStagedDownload&) = delete;
    TStagedDownload& operator=(const TStagedDownload&) = delete;

    // Where the copy is to be written.
    const std::string& Path() const { return path_; }
    // The size written so far; raises TError when nothing is there.
    std::int64_t Size() const;
    // Moves the copy over the target; raises TError.
    void Commit();

private:
    std::string target_;
    std::string folder_;
    std::string path_;
    std::unique_ptr<TRemoveOnInterrupt> cleanup_;
    bool committed_ = false; // its commit point has been reached, whatever came of it
};
