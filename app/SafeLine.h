#pragma once
// Text from the device or the link shown on one line of a terminal or a log.

#include <string>

// text as one line that is safe to show: CR LF becomes a blank and every
// other control character "?", so that no name from the device can break a
// line, move the cursor or send a terminal a command.
std::string SafeLine(const std::string& text);
