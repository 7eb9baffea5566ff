#pragma once
// The device's file system: a folder of this machine served as the device's
// root "\". Names are resolved one component at a time below the root's own
// descriptor, never through a symbolic link and never through "." or "..",
// so no name or path the program sends reaches anything outside the folder.
// Symbolic links, sockets and devices inside the folder do not exist for the
// device. Every failure raises TError with a text saying why.

#include "platform/Fd.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A file being written under a temporary name; Commit puts it in place in
// one step, and a file never committed leaves nothing behind.
class TNewFile {
public:
    TNewFile(TFd directory, std::string name);
    ~TNewFile();
    TNewFile(TNewFile&&) = default;
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    void Write(std::string_view bytes);
    void Commit();

private:
    TFd directory_;
    std::string name_;
    std::string tempName_;
    TFd file_;
    bool committed_ = false;
};

class TDeviceFiles {
public:
    struct TEntry {
        std::string name;
        bool directory = false;
        std::uint64_t size = 0;
    };

    // Removes the temporary files that a killed simulator left in root.
    explicit TDeviceFiles(const std::string& root);

    // "\" or "\A\B\".
    std::string CurrentPath() const;
    // A path with a leading "\" starts at the root, any other at the current
    // directory; "\" separates, doubled separators count once.
    void ChangeDir(const std::string& devicePath);
    // Components from the root.
    void ChangeDir(const std::vector<std::string>& components);

    // The current directory's files and directories, sorted by name.
    std::vector<TEntry> List() const;
    // A file of the current directory, whole.
    std::string ReadFile(const std::string& name) const;
    // Starts writing a file of the current directory; an existing file is
    // replaced only on Commit.
    TNewFile CreateFile(const std::string& name);
    void DeleteFile(const std::string& name);
    // Raises unless the current directory holds a file or directory so named.
    void CheckEntry(const std::string& name) const;
    // Renames a file or directory; never replaces an existing entry.
    void Rename(const std::string& oldName, const std::string& newName);

    // Prefix of the temporary names of files being written.
    static constexpr std::string_view kTempPrefix = ".tessel-sim-";

private:
    TFd OpenDirectory(const std::vector<std::string>& components) const;
    TFd OpenCurrent() const { return OpenDirectory(current_); }

    TFd root_;
    std::vector<std::string> current_;
};

// Raises TError unless name can name an entry of a directory: a plain name,
// no separator of either kind, no NUL, not "." or "..".
void CheckEntryName(const std::string& name);

} // namespace sim
