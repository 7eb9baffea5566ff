#pragma once
// What the device's state tells the user on its own, beside any failure: the
// device found in its boot loader, the device's server stopped. Each face
// shows a notice its way (a message box, a line on stderr, a log line).

#include <functional>
#include <string>

struct TDeviceNotice {
    const char* Caption;
    const char* Text;
};

inline constexpr TDeviceNotice kUpgradeModeNotice{
    "Warning", "Warning, Orvane Tessel in Upgrade mode\r\nPlease Upgrade your system"};
inline constexpr TDeviceNotice kKilledNotice{"Message", "Orvane Tessel Linkbench killed"};

using TNoticeFn = std::function<void(const std::string& caption, const std::string& text)>;
