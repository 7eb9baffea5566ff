#pragma once
// What the main window shows of the device, without widgets: the directory
// shown, the tree's and the list's contents of a folder's listing, and the
// window's file commands on the shown directory. The listings are the file
// service's own, kept here as the window's view until a refresh forgets
// them (a command that changes a folder does not); every command goes
// through that service, with its checks and its texts, in the window's order
// (each changes to the shown directory first). Calls talk to the device on
// the calling thread and raise TError on failure.

#include "app/DeviceSession.h"
#include "app/FileService.h"
#include "app/PropertiesEstimate.h"
#include "link/DeviceEntry.h"

#include <exception>
#include <string>
#include <vector>

class TPrivateStaging;

// One listing as the window shows it, in the device's order. The entry
// "NETWORK" is the device's own and is never shown.
struct TListingView {
    std::vector<std::string> Folders; // the names for the tree
    std::vector<TDeviceEntry> Items;  // for the list
};

class TBrowser {
public:
    // The service options the window's session needs.
    static constexpr TServiceOptions kServiceOptions{.ChangeDirFirst = true};

    // session: opened and closed by the window; its service is built with
    // kServiceOptions.
    explicit TBrowser(TDeviceSession& session);

    // The one service the window's commands go through.
    TFileService& Files() { return files_; }
    // The normalised device path of the directory last shown ("\" for the
    // root, "\DOCS" below it); every file command first changes to it.
    const std::string& CurrentPath() const { return currentPath_; }

    // Makes the folder at path ("\" for the root) the shown directory and
    // gives its contents: the listing kept for it when there is one,
    // otherwise the service's (kept from now on). In Tessel mode directories
    // go to the tree alone, in legacy mode to both.
    TListingView Show(const std::string& path);
    // A folder's contents as Show gives them, without making it the shown one.
    TListingView Listing(const std::string& path);
    // Forgets the listings of the folder at path and of every folder below
    // it, here and in the service.
    void Forget(const std::string& path);

    // Copies the files from the shown directory into staging, in order,
    // stopping at the first that does not arrive whole (in Tessel mode: with
    // its listed size). A name that cannot be a local one raises before
    // anything is sent; a failure on the way is kept in Failure, so the
    // caller has the files that arrived as well as why the rest did not.
    struct TFetched {
        std::vector<std::string> Paths; // of the files that arrived, in order
        std::exception_ptr Failure;     // what stopped the copy; null when all arrived
        bool Complete() const { return !Failure; }
    };
    TFetched Fetch(const std::vector<TSelectedFile>& files, const TPrivateStaging& staging);
    // Copies a device folder with its files and subfolders into staging as
    // one folder of its name, and gives that folder's path. It is fetched
    // beside the folder first: an earlier copy of that name is replaced only
    // by one that arrived whole, and nothing of a copy that failed is left.
    // A name below it that cannot be a local one raises before anything is
    // sent.
    std::string FetchFolder(const std::string& devicePath, const TPrivateStaging& staging);
    // Copies device files and folders into the local folder as one batch:
    // files under their names (a file there is replaced only once its copy
    // is whole), folders with everything in them (the root's contents
    // straight into it). Every name is looked up and every folder listed
    // before anything is sent.
    void SaveTo(const std::vector<std::string>& devicePaths, const std::string& localFolder);
    // The device path of an entry of the shown directory.
    std::string PathOf(const std::string& name) const;
    // Sends local files into the shown directory under their own names, in
    // order, stopping at the first that did not go (TBatchError). A file
    // that cannot go (unreadable, a name the device cannot hold, two of one
    // name, a directory's name there) raises before anything is sent. A
    // local folder's files go into the device folder of its name, and so on
    // down; the device cannot create folders, so when one is missing
    // (TMissingFolders) nothing is sent.
    void Send(const std::vector<std::string>& localPaths);
    // Deletes the named files of the shown directory, in order, each looked
    // up first.
    void Delete(const std::vector<std::string>& names);
    // Renames a file of the shown directory; newName must be a plain name
    // not taken there.
    void Rename(const std::string& oldName, const std::string& newName);

private:
    TDeviceSession& session_;
    TFileService& files_;
    TDeviceListings shown_; // the window's view, by normalised path
    std::string currentPath_ = "\\";
};
