#include "app/DeviceListings.h"

#include "platform/Utils.h"

namespace {

// Whether path is folder or lies below it.
bool Within(const std::string& path, const std::string& folder)
{
    // Without this the prefix below would be two separators, which no normalised path starts with.
    if (folder == "\\")
        return true;
    const std::string upper = UpperCase(path);
    const std::string top = UpperCase(folder);
    // The added separator keeps "\DOCS2" out of "\DOCS", while "\docs\A" is within it.
    return upper == top || upper.rfind(top + "\\", 0) == 0;
}

} // namespace

const TSharedListing* TDeviceListings::Find(const std::string& folder) const
{
    const auto found = listings_.find(folder);
    return found == listings_.end() ? nullptr : &found->second;
}

const TSharedListing& TDeviceListings::Keep(const std::string& folder, TDeviceListing entries)
{
    return listings_[folder] = std::make_shared<const TDeviceListing>(std::move(entries));
}

const TSharedListing& TDeviceListings::Keep(const std::string& folder, TSharedListing listing)
{
    return listings_[folder] = std::move(listing);
}

void TDeviceListings::Forget(const std::string& folder)
{
    std::erase_if(listings_, [&](const auto& kept) { return Within(kept.first, folder); });
}
