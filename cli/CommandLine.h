#pragma once
// The command line of linkbench: global options, one command and its
// arguments.

#include "platform/Error.h"

#include <string>
#include <vector>

struct TRequest {
    // Global options.
    std::string Port = "auto";
    std::string Host; // set: TCP/IP to this address instead of a serial port
    bool Legacy = false;
    bool Quiet = false;

    std::string Command;
    std::string DevicePath;               // ls DIR, get DEVPATH, mv DEVPATH
    std::vector<std::string> DevicePaths; // rm
    std::string DeviceDir = "\\";         // put -d
    std::string LocalPath;                // get/screenshot LOCAL, upgrade ROMFILE, compress IN
    std::vector<std::string> LocalPaths;  // put
    std::string OutputPath;               // compress OUT
    std::string NewName;                  // mv
    std::string Text;                     // key
    std::string Usage;                    // the chosen command's help, for later usage errors
};

// A command line that cannot be run as written; main exits with status 2.
class TUsageError : public TError {
public:
    TUsageError(const std::string& message, std::string usage)
        : TError(message), Usage(std::move(usage)) {}
    std::string Usage;
};

// Parses argv. Returns false when help was asked for and printed to stdout;
// raises TUsageError when the command line is wrong.
bool ParseCommandLine(int argc, char** argv, TRequest& request);
