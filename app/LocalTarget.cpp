/*
 * Settles the local path of a copy from the device and refuses an unusable one early. LocalTarget
 * gets the path from Target, where a device name can enter it only through PlainName, and then
 * tests the finished path.
 */
#include "app/LocalTarget.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <filesystem>

namespace {

std::string PlainName(const std::string& deviceName)
{
    if (!IsPlainFileName(deviceName))
        throw TError(LocalNameRefusal(deviceName) + "; give LOCAL to choose where the copy goes");
    return deviceName;
}

std::string Target(const std::string& local, const std::string& deviceName)
{
    if (local.empty())
        return "./" + PlainName(deviceName);
    std::error_code ec;
    // With an error code a path that is missing or cannot be looked at counts as no folder, and is
    // taken as the file's own name. An existing folder "out" gives "out/A.TXT".
    if (std::filesystem::is_directory(local, ec))
        return local + (local.back() == '/' ? "" : "/") + PlainName(deviceName);
    return local;
}

} // namespace

std::string LocalNameRefusal(const std::string& deviceName)
{
    return "The name \"" + deviceName + "\" is not a plain file name and cannot be copied from the device";
}

void MakeLocalFolders(const std::vector<std::string>& folders)
{
    for (const std::string& local : folders) {
        std::error_code ec;
        // create_directory makes one level only, so a parent has to stand earlier in folders.
        if (!std::filesystem::is_directory(local, ec) && !std::filesystem::create_directory(local, ec))
            throw TError("Cannot make the folder " + local + ": " + ec.message());
    }
}

std::string LocalTarget(const std::string& local, const std::string& deviceName)
{
    const std::string target = Target(local, deviceName);
    // Found out now rather than after the copy has come across.
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec))
        throw TError("Is a directory: " + target);
    return target;
}
