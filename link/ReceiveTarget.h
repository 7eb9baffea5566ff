#pragma once
// Where a file received from the device goes. The link writes it beside Path
// under a temporary name and renames it over Path only when the transfer
// succeeded and Accept agreed, so a failed, cancelled or refused copy never
// leaves a partial file and never destroys the file it was meant to replace.

#include "platform/ReplacingFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

struct TReceiveTarget {
    // A path alone is a target with no one to tell and nothing to check.
    TReceiveTarget(std::string path) : Path(std::move(path)) { }
    TReceiveTarget(const char* path) : Path(path) { }
    TReceiveTarget(const std::filesystem::path& path) : Path(path.string()) { }

    std::string Path;
    // Learns the temporary name (see TReplacingFile); may run on a worker.
    TTempNameFn OnTempName;
    // Runs once the device has sent everything, before the rename, with the
    // size written; raises TError to keep the copy from taking Path's place.
    std::function<void(std::int64_t size)> Accept;
    // Runs where the line announces the copy's size before sending it
    // (TCP/IP), before a byte is written; raises TError to refuse the copy
    // there and then, rather than receive what will not be kept.
    std::function<void(std::int64_t size)> Announced;
    // Where set (TCP/IP only), the copy's bytes go here as they arrive and no
    // file is written: Path names the copy in texts alone. One that raises
    // TError fails the copy, which is read to its end all the same.
    std::function<void(std::string_view bytes)> Bytes;
    // Where set (TCP/IP), the device must begin its answer within this many
    // milliseconds, else the copy fails; 0: the line's own silence bound.
    int BeginMs = 0;
};
