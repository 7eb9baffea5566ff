#pragma once
// What the main window shows of the device and what its file commands send,
// without widgets: the root entry and the directory shown, the tree's and the
// list's contents of a listing, and copy, paste, delete and rename on the
// shown directory. Every call talks to the device on the calling thread and
// raises the connection's TError on failure.

#include "app/PropertiesEstimate.h"
#include "link/TesselObject.h"

#include <string>
#include <vector>

class TPrivateStaging;
class TXModemServer;

// One listing as the window shows it, in the device's order. The entry
// "NETWORK" is the device's own and is never shown.
struct TListingView {
    std::vector<TTesselObject*> Directories; // for the tree
    std::vector<TTesselObject*> Items;       // for the list
};

class TBrowser {
public:
    explicit TBrowser(TXModemServer& connection);

    TXModemServer& Connection() { return connection_; }
    // "\", the device's root; lives as long as the browser.
    TTesselObject& Root() { return root_; }
    // The device path of the directory last shown; every file command first
    // changes to it.
    const std::string& CurrentPath() const { return currentPath_; }

    // Opens a connection by its name ("Auto", a port, "TCP/IP", "disconnect")
    // at the speed given.
    void Open(const std::string& name, const std::string& speed);

    // Makes entry the shown directory and gives its contents: the kept listing
    // when there is one, otherwise the device's (kept from now on). In Tessel
    // mode directories go to the tree alone, in legacy mode to both.
    TListingView Show(TTesselObject& entry);
    // Forgets entry's kept listing, freeing every entry below it (the window
    // removes their tree nodes at the same moment).
    static void Forget(TTesselObject& entry);

    // Copies the files from the shown directory into staging, in order,
    // stopping at the first that does not arrive whole (in Tessel mode: with
    // its listed size). A name that cannot be a local one raises before
    // anything is sent.
    struct TFetched {
        std::vector<std::string> Paths; // of the files that arrived, in order
        bool Complete = false;          // all of them did
    };
    TFetched Fetch(const std::vector<TSelectedFile>& files, const TPrivateStaging& staging);
    // Sends local files into the shown directory under their own names, in
    // order, stopping at the first that did not go; true when all went. A
    // file that cannot go (unreadable, a name the device cannot hold, two of
    // one name) raises before anything is sent.
    [[nodiscard]] bool Send(const std::vector<std::string>& localPaths);
    // Deletes the named files of the shown directory, in order.
    void Delete(const std::vector<std::string>& names);
    // Renames a file of the shown directory; newName must be a plain name.
    void Rename(const std::string& oldName, const std::string& newName);

private:
    TXModemServer& connection_;
    TTesselObject root_;
    std::string currentPath_ = "\\";
};

// The directories of a listing that get a new tree node under a node whose
// children are named shown: each name once, none that is shown already.
std::vector<TTesselObject*> NewTreeChildren(const std::vector<TTesselObject*>& directories,
                                            std::vector<std::string> shown);
