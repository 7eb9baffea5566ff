#include "app/ConnectionStatus.h"

namespace {

std::string On(const std::string& place)
{
    return place.empty() ? std::string() : " on " + place;
}

} // namespace

std::string ConnectionStatusText(const TSessionStatus& status)
{
    switch (status.State) {
    case TSessionState::Connected:
        return (status.Version.empty() ? std::string("Connected") : status.Version) + On(status.Place);
    case TSessionState::Opening:
        return "Connecting…";
    case TSessionState::Lost:
        return "Connection lost" + On(status.Place);
    case TSessionState::UpgradeMode:
        return "Device in upgrade mode" + On(status.Place);
    case TSessionState::Closed:
        break;
    }
    return "Not connected";
}

std::string LostDeviceText(const std::string& place)
{
    return "The device stopped answering" + On(place) + " (cable pulled?)";
}
