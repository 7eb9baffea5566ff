#pragma once
// A scratch folder for one test: "root" is served as the device's file
// system, "outside" sits beside it and must never be touched by the device.

#include "sim/SimOptions.h"

#include <filesystem>
#include <string>

class TSimFolder {
public:
    TSimFolder();
    ~TSimFolder();
    TSimFolder(const TSimFolder&) = delete;
    TSimFolder& operator=(const TSimFolder&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    // Options that serve Root().
    TSimOptions Options() const;
    const std::filesystem::path& Outside() const { return outside_; }

    void Put(const std::filesystem::path& relative, const std::string& content) const;
    std::string Get(const std::filesystem::path& relative) const;
    // Every path below base with its content ("/" for directories), one a line.
    static std::string Snapshot(const std::filesystem::path& base);

private:
    std::filesystem::path base_;
    std::filesystem::path root_;
    std::filesystem::path outside_;
};

// Bytes 0, 1, 2, ... of the given length, wrapping at 251 so blocks differ.
std::string Pattern(std::size_t size);
