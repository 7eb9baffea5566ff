#include "app/Browser.h"

#include "app/PrivateStaging.h"
#include "link/XModemServer.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <algorithm>

namespace {

// The device keeps this entry for itself; it is never shown.
constexpr char kHiddenEntry[] = "NETWORK";

// The name a local file goes to the device under.
std::string DeviceNameOf(const std::string& localPath)
{
    const std::string name = localPath.substr(localPath.rfind('/') + 1);
    if (name.empty() || name.find('\\') != std::string::npos)
        throw TError("No device name can hold \\, its separator: " + localPath);
    return name;
}

} // namespace

TBrowser::TBrowser(TXModemServer& connection)
    : connection_(connection), root_(&connection, "\\", 0, TTesselObject::KindDirectory)
{
}

void TBrowser::Open(const std::string& name, const std::string& speed)
{
    connection_.SetSpeed(speed);
    connection_.Open(name);
}

TListingView TBrowser::Show(TTesselObject& entry)
{
    currentPath_ = entry.FullPath();
    TListingView view;
    for (const auto& child : entry.GetChildren()) {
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
}

TBrowser::TFetched TBrowser::Fetch(const std::vector<TSelectedFile>& files, const TPrivateStaging& staging)
{
    std::vector<std::string> paths;
    for (const TSelectedFile& file : files)
        paths.push_back(staging.PathFor(file.Name));
    connection_.ChangeDir(currentPath_);
    TFetched fetched;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!connection_.GetFile(files[i].Name, paths[i], files[i].Size))
            return fetched;
        fetched.Paths.push_back(paths[i]);
    }
    fetched.Complete = true;
    return fetched;
}

bool TBrowser::Send(const std::vector<std::string>& localPaths)
{
    std::vector<std::string> names;
    for (const std::string& path : localPaths)
        names.push_back(DeviceNameOf(path));
    connection_.ChangeDir(currentPath_);
    for (std::size_t i = 0; i < localPaths.size(); ++i)
        if (!connection_.PutFile(names[i], localPaths[i]))
            return false;
    return true;
}

void TBrowser::Delete(const std::vector<std::string>& names)
{
    connection_.ChangeDir(currentPath_);
    for (const std::string& name : names)
        connection_.DeleteFile(name);
}

void TBrowser::Rename(const std::string& oldName, const std::string& newName)
{
    if (!IsPlainFileName(newName))
        throw TError("The name \"" + newName + "\" is not a plain file name: no \\ or /, not . or ..");
    // The device renames in its current directory, which a kept listing of
    // another directory may not have changed to.
    connection_.ChangeDir(currentPath_);
    connection_.RenameFile(oldName, newName);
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
