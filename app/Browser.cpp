#include "app/Browser.h"

#include "app/DevicePath.h"
#include "app/PrivateStaging.h"
#include "link/XModemServer.h"
#include "platform/Error.h"

#include <algorithm>

namespace {

// The device keeps this entry for itself; it is never shown.
constexpr char kHiddenEntry[] = "NETWORK";

} // namespace

TBrowser::TBrowser(TXModemServer& connection)
    : connection_(connection), files_(connection, {.ChangeDirFirst = true}),
      root_(&connection, "\\", 0, TTesselObject::KindDirectory)
{
}

void TBrowser::Open(const std::string& name, const std::string& speed)
{
    files_.Forget();
    connection_.SetSpeed(speed);
    connection_.Open(name);
}

TListingView TBrowser::Show(TTesselObject& entry)
{
    if (!entry.Loaded) {
        TItemList listed = files_.List(entry.FullPath());
        for (auto& child : listed)
            child->Parent = &entry;
        entry.Children = std::move(listed);
        entry.Loaded = true;
    }
    currentPath_ = NormalizeDevicePath(entry.FullPath());
    TListingView view;
    for (const auto& child : entry.Children) {
        if (child->Name == kHiddenEntry)
            continue;
        if (child->IsDirectory())
            view.Directories.push_back(child.get());
        if (!(connection_.TesselMode && child->IsDirectory()))
            view.Items.push_back(child.get());
    }
    return view;
}

void TBrowser::Forget(TTesselObject& entry)
{
    entry.ClearChildren();
    files_.Forget(entry.FullPath());
}

std::string TBrowser::PathOf(const std::string& name) const
{
    return JoinDevicePath({currentPath_, name});
}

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
        files_.GetFiles(directory, items, paths, [&](std::size_t i) { fetched.Paths.push_back(paths[i]); });
    } catch (const TBatchError&) {
        fetched.Failure = std::current_exception();
    } catch (const TCancelled&) {
        fetched.Failure = std::current_exception();
    }
    return fetched;
}

void TBrowser::Send(const std::vector<std::string>& localPaths)
{
    files_.Put(localPaths, currentPath_);
}

void TBrowser::Delete(const std::vector<std::string>& names)
{
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(PathOf(name));
    (void)files_.Remove(paths);
}

void TBrowser::Rename(const std::string& oldName, const std::string& newName)
{
    files_.Move(PathOf(oldName), newName);
}

std::vector<TTesselObject*> NewTreeChildren(const std::vector<TTesselObject*>& directories,
                                            std::vector<std::string> shown)
{
    std::vector<TTesselObject*> added;
    for (TTesselObject* directory : directories) {
        if (std::find(shown.begin(), shown.end(), directory->Name) != shown.end())
            continue;
        shown.push_back(directory->Name);
        added.push_back(directory);
    }
    return added;
}
