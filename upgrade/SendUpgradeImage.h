#pragma once
// The image transfer of the boot loader dialogue: after the "D" command the
// ROM file goes to the boot loader in numbered 1024-byte blocks, each one
// acknowledged. The boot loader's start byte chooses the block check and
// whether it wants the file as it is or as the compressed image stream.

#include "link/BlockSender.h"

#include <string>

// Sends fileName over line's port. Raises what fails before the file is
// open (no start byte, cancel while waiting for it, a file that cannot be
// opened). A failure of the transfer itself is reported ("Error " + its
// text), cancelled on the line and returned, for the dialogue goes on; an
// empty result means the boot loader acknowledged the end. log hears the
// compressor's lines.
[[nodiscard]] std::string SendUpgradeImage(const TBlockLine& line, const std::string& fileName,
                                           const TLogFn& log);
