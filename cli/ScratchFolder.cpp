/*
 * Makes a uniquely named temporary folder and removes it with its contents on destruction.
 */
#include "cli/ScratchFolder.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

TScratchFolder::TScratchFolder()
{
    std::string base = TempPath();
    if (!base.empty() && base.back() != '/')
        base += '/';
    // mkdtemp writes the real name over the X's, so the pattern must be writable.
    std::string pattern = base + "linkbench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw TError("Cannot make a temporary folder in " + base + ": " + SystemErrorText(errno));
    folder_ = pattern;
    cleanup_ = std::make_unique<TRemoveOnInterrupt>(folder_);
}

TScratchFolder::~TScratchFolder()
{
    // The folder is still on the interrupt list here: cleanup_ goes after this body.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::string TScratchFolder::PathFor(const std::string& name) const
{
    return folder_ + "/" + (IsPlainFileName(name) ? name : "file");
}
