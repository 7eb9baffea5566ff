/*
 * Keeps the staging folder's path for the object's lifetime. The effective user id in its name
 * gives users who share tempDir separate folders.
 */
#include "app/PrivateStaging.h"

#include "app/LocalTarget.h"
#include "app/PrivateFolder.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <unistd.h>

TPrivateStaging::TPrivateStaging(const std::string& tempDir)
    : folder_(MakePrivateFolder(tempDir, "linkbench-" + std::to_string(::geteuid())))
{
}

std::string TPrivateStaging::PathFor(const std::string& deviceName) const
{
    if (!IsPlainFileName(deviceName))
        throw TError(LocalNameRefusal(deviceName));
    return folder_ + "/" + deviceName;
}
