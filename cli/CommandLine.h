#pragma once
// The command line of linkbench: global options, one command and its
// arguments. A batch runs one such command a line, with the global options of
// its own command line.

#include "platform/Error.h"

#include <optional>
#include <string>
#include <vector>

struct TRequest {
    // Global options.
    std::string Port = "auto";
    std::string Host; // set: TCP/IP to this address instead of a serial port
    bool Legacy = false;
    bool Quiet = false;
    bool Verbose = false;

    std::string Command;
    std::string DevicePath;               // ls DIR, mv DEVPATH
    std::vector<std::string> DevicePaths; // get, rm: files or patterns
    std::string DeviceDir = "\\";         // put -d
    std::string LocalPath;                // get/screenshot LOCAL, upgrade ROMFILE, compress IN, batch FILE
    std::vector<std::string> LocalPaths;  // put
    std::string OutputPath;               // compress OUT
    std::string NewName;                  // mv
    std::string DeviceName;               // put --as
    std::string Text;                     // key
    bool Recursive = false;               // get -r
    bool NoClobber = false;               // get, put -n
    bool Force = false;                   // rm -f
    bool KeepGoing = false;               // batch -k
    bool Yes = false;                     // upgrade -y
    int ResetWaitSeconds = 90;            // upgrade --reset-wait
    bool Probe = false;                   // ports --probe
    std::string MountPoint;               // mount, umount
    bool Foreground = false;              // mount -f
    bool AllowOther = false;              // mount --allow-other
    int ListingSeconds = 5;               // mount --listing-seconds
    std::optional<int> WriteBackSeconds;  // mount --write-back
    bool MountStatus = false;             // mount --status
    int IdleSeconds = 60;                 // agent --idle-seconds
    bool AgentStop = false;               // agent --stop
    bool AgentStatus = false;             // agent --status
    std::string DoctorPort;               // doctor PORT: the same as -p PORT
    std::string Usage;                    // the chosen command's usage line, for later usage errors
};

// A command line that cannot be run as written; main exits with status 2.
class TUsageError : public TError {
public:
    TUsageError(const std::string& message, std::string usage) : TError(message), Usage(std::move(usage)) { }
    std::string Usage; // "Usage: linkbench ..." and where to read more
};

// Parses argv. Returns false when help or the version was asked for and
// printed to stdout; raises TUsageError when the command line is wrong.
[[nodiscard]] bool ParseCommandLine(int argc, char** argv, TRequest& request);

// Parses one line of a batch (its words, the command first) into request,
// which keeps the global options it has; raises TUsageError.
void ParseBatchCommand(const std::vector<std::string>& words, TRequest& request);

// Fills in -p or -H from LINKBENCH_PORT or LINKBENCH_HOST when neither was
// given (environment: the variable's value, or null when unset).
void ApplyEnvironment(TRequest& request, bool portGiven, bool hostGiven, const char* port, const char* host);
