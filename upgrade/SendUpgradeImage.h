#pragma once
// The image transfer of the boot loader dialogue: after the "D" command the
// ROM file goes to the boot loader in numbered 1024-byte blocks, each one
// acknowledged. The boot loader's start byte chooses the block check and
// whether it wants the file as it is or as the compressed image stream.

#include <cstdint>
#include <string>
#include <string_view>

class TUpdateThread;

// Sends fileName over thread's port, on that thread. Raises what fails before
// the file is open (no start byte, cancel while waiting for it, a file that
// cannot be opened). A failure of the transfer itself is reported, cancelled
// on the line and swallowed: the dialogue goes on.
void SendUpgradeImage(TUpdateThread& thread, const std::string& fileName);
