/*
 * Settles where a copy from the device goes: the path given, or the device's own name in the
 * current folder or in a folder the path names.
 */
#include "LocalTarget.h"

#include "Error.h"
#include "Utils.h"

#include <filesystem>

namespace {

std::string PlainName(const std::string& deviceName)
{
    if (!IsPlainFileName(deviceName))
        throw TError("The name \"" + deviceName +
                     "\" is not a plain file name; give LOCAL to choose where the copy goes");
    return deviceName;
}

} // namespace

std::string LocalTarget(const std::string& local, const std::string& deviceName)
{
    if (local.empty())
        return "./" + PlainName(deviceName);
    std::error_code ec;
    // A path that cannot be examined counts as no folder.
    if (std::filesystem::is_directory(local, ec))
        return local + (local.back() == '/' ? "" : "/") + PlainName(deviceName);
    return local;
}
