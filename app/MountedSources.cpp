/*
 * Replaces files that lie in a linkbench mount with private copies by changing their Path in the
 * caller's vector. The object owns the folder of copies and removes it when it goes, so it must
 * outlive the use of those paths. Files elsewhere keep their path.
 */
#include "app/MountedSources.h"

#include "app/MountPlace.h"
#include "app/PrivateFolder.h"
#include "platform/Error.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

TMountedSources::TMountedSources(std::vector<TLocalFile>& files)
{
    // A constructor that throws gets no destructor call, so the copies made so far are removed
    // here.
    try {
        for (TLocalFile& file : files) {
            if (LinkbenchMountHolding(file.Path).empty())
                continue;
            // The folder is made for the first mounted file and shared by the later ones.
            if (folder_.empty()) {
                const std::string parent = MakePrivateFolder(fs::temp_directory_path().string(),
                                                             "linkbench-" + std::to_string(::getuid()));
                std::string pattern = parent + "/from-mount-XXXXXX";
                if (!::mkdtemp(pattern.data()))
                    throw TError("Cannot make a folder for the files read from the mount: " + parent);
                folder_ = pattern;
            }
            // Under its own name, which may decide the name the device stores it by.
            const fs::path copy = fs::path(folder_) / std::to_string(&file - files.data()) / file.Name;
            std::error_code error;
            // Each copy gets a folder numbered by its file's index, so two files called A.TXT do
            // not collide: 0/A.TXT and 1/A.TXT.
            fs::create_directory(copy.parent_path(), error);
            if (!error)
                fs::copy_file(file.Path, copy, error);
            if (error)
                throw TError("Cannot read " + file.Path + ": " + error.message());
            if (static_cast<std::int64_t>(fs::file_size(copy, error)) != file.Size || error)
                throw TError(file.Path + " changed while it was read");
            file.Path = copy.string();
        }
    } catch (...) {
        RemoveCopies();
        throw;
    }
}

TMountedSources::~TMountedSources()
{
    RemoveCopies();
}

void TMountedSources::RemoveCopies() noexcept
{
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        folder_.clear();
    }
}
