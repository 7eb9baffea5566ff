#pragma once
// The connection's state in words, for the window's status bar and the
// messages about a device that went away: never the device's version while
// nothing is connected.

#include "app/DeviceSession.h"

#include <string>

// "Tessel 1.0 on /dev/ttyUSB0", "Connected on 192.168.1.20" (TCP/IP has no
// version), "Not connected", "Connection lost on /dev/ttyUSB0", "Device in
// upgrade mode on /dev/ttyUSB0", "Connecting…".
std::string ConnectionStatusText(const TSessionStatus& status);

// What a person reads when the device stopped answering under a command:
// "The device stopped answering on /dev/ttyUSB0 (cable pulled?)".
std::string LostDeviceText(const std::string& place);
