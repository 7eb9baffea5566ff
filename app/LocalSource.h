#pragma once
// A local file that is to be read and sent to the device.

#include <cstdint>
#include <string>

// The size of path when it is a file that can be read; raises TError with the
// reason otherwise, so that nothing is sent for a file that cannot go.
std::int64_t CheckReadableFile(const std::string& path);
