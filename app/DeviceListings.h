#pragma once
// The device's folders as this run last listed them, so that a command lists
// only what it has not seen yet. A folder is kept under its normalised path
// as the listings spell it; whatever changes a folder forgets it.

#include "link/TesselObject.h"

#include <map>
#include <string>

class TDeviceListings {
public:
    // The kept listing of folder; null when it is not known.
    [[nodiscard]] const TItemList* Find(const std::string& folder) const;
    const TItemList& Keep(const std::string& folder, TItemList entries);
    // Forgets folder and every folder below it. Letters are compared without
    // regard to case here, so a device that takes "\docs" for "\DOCS" keeps
    // no stale listing under either spelling.
    void Forget(const std::string& folder);
    void Clear() { listings_.clear(); }

private:
    std::map<std::string, TItemList> listings_;
};

// A listing of one's own, entry by entry.
[[nodiscard]] TItemList CopyListing(const TItemList& listing);
