// upgrade and compress: the ROM image.

#include "cli/Commands.h"

#include "upgrade/BZStreamRead.h"
#include "platform/Error.h"
#include "cli/Interrupt.h"
#include "app/LocalSource.h"
#include "platform/ReplacingFile.h"
#include "cli/Session.h"
#include "platform/Utils.h"

#include "app/DeviceError.h"
#include "app/FileService.h"
#include "app/LocalTargetKind.h"
#include "app/UpgradeQuestion.h"
#include "cli/Delivery.h"
#include "cli/ScratchFolder.h"

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <filesystem>
#include <iostream>
#include <vector>

namespace {

// Found out before anything is compressed: the stream cannot replace a
// folder, and must not replace the file it is made from.
void CheckCompressTarget(const TRequest& request)
{
    std::error_code ec;
    if (std::filesystem::is_directory(request.OutputPath, ec))
        throw TError("Is a directory: " + request.OutputPath);
    if (request.LocalPath != "-" && request.OutputPath != "-" &&
        std::filesystem::equivalent(request.LocalPath, request.OutputPath, ec))
        throw TUsageError("IN and OUT are the same file: " + request.OutputPath, request.Usage);
}

// Asks on the terminal, as the desktop program's last question does.
bool Confirmed(const std::string& romFile)
{
    std::cerr << "You are about to upgrade your device ROM.\n"
              << UpgradeQuestionFor(romFile) << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

} // namespace

void RunUpgrade(const TRequest& request, TSession& session)
{
    CheckRomFile(request.LocalPath);
    const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
    if (!request.Yes && !terminal)
        throw TUsageError("the upgrade erases the device's system: give -y to go ahead without a terminal",
                          request.Usage);
    // The dialogue names the file by its full path, as a file dialog gives it.
    const std::string romFile = std::filesystem::absolute(request.LocalPath).lexically_normal().string();
    TFileService& files = session.Files();
    files.CheckCanUpgrade(); // refused before the question
    if (!request.Yes && !Confirmed(romFile))
        throw TError("Upgrade not confirmed; nothing was sent to the device");
    // Nobody may be there to press Reset, or Ctrl+C: the ask gets a limit.
    session.Host().LimitResetWait(request.ResetWaitSeconds);
    try {
        files.Upgrade(romFile);
    } catch (const TCancelled&) {
        if (!session.Host().GaveUpOnReset())
            throw;
        throw TDeviceError(TDeviceErrorKind::Other,
                           "No answer from the device's boot loader within " +
                               std::to_string(request.ResetWaitSeconds) + " s; nothing was erased",
                           "hold the device's ON key and press Reset when asked (--reset-wait SECONDS "
                           "waits longer), or start the device in its boot loader first");
    }
}

void RunCompress(const TRequest& request, TSession& session)
{
    CheckCompressTarget(request);
    std::unique_ptr<TScratchFolder> scratch;
    std::string in = request.LocalPath;
    if (in == "-") {
        // The stream announces the whole size first: standard input is read to its end.
        scratch = std::make_unique<TScratchFolder>();
        in = scratch->PathFor("input");
        SaveDescriptorToFile(STDIN_FILENO, in, "standard input");
    }
    TBZStreamRead stream(in);
    const std::int64_t rawSize = stream.Size();
    std::int64_t written = 0;
    Deliver(request.OutputPath, "compressed", [&](const std::string& path) {
        TReplacingFile out(path);
        TRemoveOnInterrupt cleanup(out.TempName());
        // The stream gives a chunk a read; the file gets a megabyte a write.
        std::vector<char> buffer(1 << 20);
        for (bool more = true; more;) {
            std::size_t filled = 0;
            while (filled < buffer.size()) {
                const std::int64_t n =
                    stream.Read(buffer.data() + filled, static_cast<std::int64_t>(buffer.size() - filled));
                if (n == 0) {
                    more = false;
                    break;
                }
                filled += static_cast<std::size_t>(n);
            }
            out.Write(buffer.data(), filled);
            written += static_cast<std::int64_t>(filled);
        }
        out.Commit();
    });
    char ratio[32] = "-";
    if (rawSize > 0)
        std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * written / rawSize);
    session.Host().Summary(request.LocalPath + ": " + std::to_string(rawSize) + " bytes -> " +
                           request.OutputPath + ": " + std::to_string(written) + " bytes (" + ratio + ")");
}
