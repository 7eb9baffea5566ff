#pragma once
// The device's folders as this run last listed them, so that a command lists
// only what it has not seen yet. A folder is kept under its normalised path
// as the listings spell it; whatever changes a folder forgets it.

#include "link/DeviceEntry.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// A folder's entries in the device's order.
using TDeviceListing = std::vector<TDeviceEntry>;
// A listing as kept: shared by whoever asked for it, never changed, so
// handing it out copies nothing and forgetting it leaves a holder's copy.
using TSharedListing = std::shared_ptr<const TDeviceListing>;

class TDeviceListings {
public:
    // The kept listing of folder; null when it is not known.
    [[nodiscard]] const TSharedListing* Find(const std::string& folder) const;
    const TSharedListing& Keep(const std::string& folder, TDeviceListing entries);
    // Keeps a listing another holder kept first, without copying it.
    const TSharedListing& Keep(const std::string& folder, TSharedListing listing);
    // Forgets folder and every folder below it. Letters are compared without
    // regard to case here, so a device that takes "\docs" for "\DOCS" keeps
    // no stale listing under either spelling.
    void Forget(const std::string& folder);
    void Clear() { listings_.clear(); }

private:
    std::map<std::string, TSharedListing> listings_;
};
