// upgrade and compress: the ROM image.

#include "Commands.h"

#include "BZStreamRead.h"
#include "Error.h"
#include "Interrupt.h"
#include "ReplacingFile.h"
#include "Session.h"
#include "UpgradeSystem.h"
#include "Utils.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

void CheckReadable(const std::string& path)
{
    if (!std::ifstream(path, std::ios::binary))
        throw TError("Cannot read " + path + ": " + SystemErrorText(errno));
}

} // namespace

void RunUpgrade(const TRequest& request, TSession& session)
{
    CheckReadable(request.LocalPath);
    const TUpgradeOutcome outcome = UpgradeSystem(session.Device(), request.LocalPath);
    if (!outcome.Completed)
        throw TError(outcome.Failure.empty() ? "Error (Upgrade not completed)" : outcome.Failure);
}

void RunCompress(const TRequest& request, TSession& session)
{
    TBZStreamRead in(request.LocalPath);
    const std::int64_t rawSize = in.Size();
    TReplacingFile out(request.OutputPath);
    TRemoveOnInterrupt cleanup(out.TempName());
    std::vector<char> buffer(64 * 1024);
    std::int64_t written = 0;
    while (const std::int64_t n = in.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()))) {
        out.Write(buffer.data(), static_cast<std::size_t>(n));
        written += n;
    }
    out.Commit();
    char ratio[32] = "-";
    if (rawSize > 0)
        std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * written / rawSize);
    session.Host().Status(request.LocalPath + ": " + std::to_string(rawSize) + " bytes -> " +
                          request.OutputPath + ": " + std::to_string(written) + " bytes (" + ratio + ")");
}
