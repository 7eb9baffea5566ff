/*
 * Carries out a file browser's actions on the device: listing, fetching, saving, sending, deleting
 * and renaming. Show sets the current folder, and Fetch, Send, Delete and Rename work on names or
 * targets in it, so it has to come first. Listings are looked up in shown_ before files_ is asked,
 * and transfers go through files_.
 */
#include "app/Browser.h"

#include "app/DevicePath.h"
#include "app/LocalTarget.h"
#include "app/PrivateStaging.h"
#include "link/XModemServer.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

// The device keeps this entry for itself; it is never shown.
constexpr char kHiddenEntry[] = "NETWORK";

} // namespace

TBrowser::TBrowser(TDeviceSession& session) : session_(session), files_(session.Files())
{
}

TListingView TBrowser::Show(const std::string& path)
{
    // Listed before the current folder changes: if this raises, the browser stays where it was.
    TListingView view = Listing(path);
    currentPath_ = NormalizeDevicePath(path);
    return view;
}

TListingView TBrowser::Listing(const std::string& path)
{
    const std::string folder = NormalizeDevicePath(path);
    // A listing found in shown_ is used as it is; otherwise the one from files_ is kept there for
    // the next call.
    const TSharedListing* kept = shown_.Find(folder);
    const TSharedListing listing = kept ? *kept : shown_.Keep(folder, files_.List(folder));
    TListingView view;
    for (const TDeviceEntry& entry : *listing) {
        if (entry.Name == kHiddenEntry)
            continue;
        if (entry.IsDirectory())
            view.Folders.push_back(entry.Name);
        // Folders always go into view.Folders, but into view.Items as well only when the session
        // is a legacy one.
        if (!(!session_.Request().Legacy && entry.IsDirectory()))
            view.Items.push_back(entry);
    }
    return view;
}

void TBrowser::Forget(const std::string& path)
{
    const std::string folder = NormalizeDevicePath(path);
    // Both have to forget the folder: with only files_ cleared, Listing would go on answering from
    // shown_.
    shown_.Forget(folder);
    files_.Forget(folder);
}

std::string TBrowser::PathOf(const std::string& name) const
{
    return JoinDevicePath({currentPath_, name});
}

// Fetches files of the current folder into staging. A batch error or a cancel is handed back in
// Failure beside the paths already fetched, so the caller must look at both; other exceptions pass
// through.
TBrowser::TFetched TBrowser::Fetch(const std::vector<TSelectedFile>& files, const TPrivateStaging& staging)
{
    const std::string& directory = currentPath_;
    std::vector<std::string> paths;
    std::vector<TDeviceItem> items;
    for (const TSelectedFile& file : files) {
        paths.push_back(staging.PathFor(file.Name));
        items.push_back({directory, file.Name, file.Size, false});
    }
    TFetched fetched;
    try {
        // Paths gains an entry only when a file is reported by its index, so after a failure it
        // can be shorter than the request.
        files_.GetFiles(directory, items, paths, [&](std::size_t i) { fetched.Paths.push_back(paths[i]); });
    } catch (const TBatchError&) {
        fetched.Failure = std::current_exception();
    } catch (const TCancelled&) {
        fetched.Failure = std::current_exception();
    }
    return fetched;
}

// Builds the copy in a work folder inside staging and renames it into place, so an earlier copy
// under the same name is removed only after the whole tree has arrived.
std::string TBrowser::FetchFolder(const std::string& devicePath, const TPrivateStaging& staging)
{
    const TDevicePath path = SplitDevicePath(devicePath);
    const std::string target = staging.PathFor(path.Name);
    std::string work = staging.Folder() + "/.folder-XXXXXX";
    // Replaces the six X's in work itself, which then holds the real name.
    if (!::mkdtemp(work.data()))
        throw TError("Cannot make a folder in " + staging.Folder() + ": " + SystemErrorText(errno));
    std::error_code ec;
    try {
        const TDeviceTree tree = files_.ListTree({path.Directory, path.Name, 0, true}, work);
        for (const TDeviceItem& refused : tree.Refused)
            (void)staging.PathFor(refused.Name); // raises, naming it
        files_.GetTree(tree);
    } catch (...) {
        // Uses the error code so that a failed cleanup does not replace the exception being passed
        // on.
        std::filesystem::remove_all(work, ec);
        throw;
    }
    // A rename cannot replace a folder that has something in it, so the earlier copy goes first.
    std::filesystem::remove_all(target, ec);
    std::filesystem::rename(work + "/" + path.Name, target, ec);
    // Saved because the cleanup on the next line overwrites ec.
    const std::error_code moved = ec;
    std::filesystem::remove_all(work, ec);
    if (moved)
        throw TError("Cannot keep the copy of " + devicePath + " in " + staging.Folder() + ": " +
                     moved.message());
    return target;
}

// Plans every path first and merges the plans into one tree, so that a missing entry or a refused
// name raises before GetTree begins and the transfer runs as a single job.
void TBrowser::SaveTo(const std::vector<std::string>& devicePaths, const std::string& localFolder)
{
    TDeviceTree all;
    all.Directory = NormalizeDevicePath(currentPath_);
    const auto add = [&](TDeviceTree tree) {
        all.Refused.insert(all.Refused.end(), tree.Refused.begin(), tree.Refused.end());
        all.Folders.insert(all.Folders.end(), tree.Folders.begin(), tree.Folders.end());
        all.Files.insert(all.Files.end(), tree.Files.begin(), tree.Files.end());
        all.Targets.insert(all.Targets.end(), tree.Targets.begin(), tree.Targets.end());
    };
    for (const std::string& devicePath : devicePaths) {
        const TDevicePath path = SplitDevicePath(devicePath);
        // A path without a name stands for the root, which has no entry in a parent listing to
        // look up.
        if (path.Name.empty()) {
            add(files_.ListTree({"\\", "", 0, true}, localFolder));
            continue;
        }
        const TSharedListing listing = files_.List(path.Directory);
        // The entry supplies the size and tells a folder from a file, which the path alone cannot.
        const auto entry = std::find_if(listing->begin(), listing->end(),
                                        [&](const auto& e) { return e.Name == path.Name; });
        if (entry == listing->end())
            throw TError("Not found on the device: " + JoinDevicePath(path));
        const TDeviceItem item{path.Directory, path.Name, entry->Size, entry->IsDirectory()};
        if (!IsPlainFileName(item.Name))
            all.Refused.push_back(item);
        else if (item.IsDirectory)
            add(files_.ListTree(item, localFolder));
        else
            add({.Files = {item}, .Targets = {LocalTarget(localFolder, item.Name)}});
    }
    // Only the first refused name is reported.
    if (!all.Refused.empty())
        throw TError(LocalNameRefusal(all.Refused.front().Name));
    files_.GetTree(all);
}

void TBrowser::Send(const std::vector<std::string>& localPaths)
{
    files_.PutTree(files_.PlanPut(localPaths, currentPath_));
}

void TBrowser::Delete(const std::vector<std::string>& names)
{
    // The names are resolved against the current folder and removed in one call.
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(PathOf(name));
    (void)files_.Remove(paths);
}

void TBrowser::Rename(const std::string& oldName, const std::string& newName)
{
    files_.Move(PathOf(oldName), newName);
}
