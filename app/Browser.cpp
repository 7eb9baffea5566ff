#include "app/Browser.h"

#include "app/FileService.h"
#include "app/PrivateStaging.h"
#include "link/XModemServer.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <algorithm>

namespace {

// The device keeps this entry for itself; it is never shown.
constexpr char kHiddenEntry[] = "NETWORK";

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
        TReceiveTarget target(paths[i]);
        // A copy short of the listed size never takes the place of an older
        // one (legacy sizes count the object's nibbles, not its bytes).
        if (connection_.TesselMode)
            target.Accept = [&file = files[i]](std::int64_t size) {
                if (size != file.Size)
                    throw TError("Incomplete copy of " + file.Name + ": " + std::to_string(size) + " of " +
                                 std::to_string(file.Size) + " bytes arrived");
            };
        if (!connection_.GetFile(files[i].Name, target, files[i].Size))
            return fetched;
        fetched.Paths.push_back(paths[i]);
    }
    fetched.Complete = true;
    return fetched;
}

bool TBrowser::Send(const std::vector<std::string>& localPaths)
{
    const std::vector<std::string> names = TFileService::SendableNames(localPaths);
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
