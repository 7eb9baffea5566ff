#include "app/LineTurns.h"

#include <algorithm>

void TDeviceChanges::Add(const std::string& folder)
{
    if (std::find(Folders.begin(), Folders.end(), folder) == Folders.end())
        Folders.push_back(folder);
}

void TDeviceChanges::Add(const TDeviceChanges& more)
{
    Everything = Everything || more.Everything;
    for (const std::string& folder : more.Folders)
        Add(folder);
}

std::string ActivityText(TDeviceActivity activity)
{
    switch (activity) {
    case TDeviceActivity::Opening:
        return "opening the connection";
    case TDeviceActivity::Listing:
        return "listing";
    case TDeviceActivity::Copying:
        return "copying";
    case TDeviceActivity::Sending:
        return "receiving files";
    case TDeviceActivity::Deleting:
        return "deleting";
    case TDeviceActivity::Renaming:
        return "renaming";
    case TDeviceActivity::Screen:
        return "capturing its screen";
    case TDeviceActivity::Keys:
        return "typing keys";
    case TDeviceActivity::Stopping:
        return "stopping its server";
    case TDeviceActivity::Upgrading:
        return "upgrading its system";
    case TDeviceActivity::Checking:
        return "being checked";
    }
    return "busy";
}

std::string WaitingText(TDeviceActivity activity, const std::string& program)
{
    return "waiting: the device is " + ActivityText(activity) + " for " + program;
}
