#include "cli/StagedDownload.h"

#include "platform/CommitPoint.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    const auto cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

} // namespace

TStagedDownload::TStagedDownload(std::string target) : target_(std::move(target))
{
    // A name the folder cannot hold is refused with the user's own path,
    // before anything is copied only to fail at the end.
    const std::string folder = FolderOf(target_).empty() ? "." : FolderOf(target_);
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && ExtractFileName(target_).size() > static_cast<std::size_t>(nameMax))
        throw TError("Cannot write file " + target_ + ": " + SystemErrorText(ENAMETOOLONG));
    std::string pattern = FolderOf(target_) + ".linkbench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw TError("Cannot write into " + (FolderOf(target_).empty() ? "." : FolderOf(target_)) +
                     ": " + SystemErrorText(errno));
    folder_ = pattern;
    BeginReplacingFile();
    cleanup_ = std::make_unique<TRemoveOnInterrupt>(folder_);
    // The worker names the file in its reports, so keep the target's name.
    const std::string name = ExtractFileName(target_);
    path_ = folder_ + "/" + (IsPlainFileName(name) ? name : "download");
}

TStagedDownload::~TStagedDownload()
{
    if (!committed_)
        DropReplacingFile();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::int64_t TStagedDownload::Size() const
{
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0)
        throw TError("Nothing was received for " + target_);
    return status.st_size;
}

void TStagedDownload::Commit()
{
    // The commit point: an interrupt waits for it, and once the copy is in
    // place the run ends as a success.
    committed_ = true;
    AtCommitPoint([this] {
        if (std::rename(path_.c_str(), target_.c_str()) != 0)
            throw TError("Cannot write file " + target_ + ": " + SystemErrorText(errno));
    });
}
