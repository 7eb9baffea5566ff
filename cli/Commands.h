#pragma once
// The commands of linkbench, one function each. Results go to stdout,
// progress and status to stderr; every failure raises.

#include "cli/CommandLine.h"

#include <string>

class TSession;

using TCommand = void (*)(const TRequest& request, TSession& session);

// The function of the named command; null when there is none.
TCommand FindCommand(const std::string& name);

// FileCommands.cpp
void RunList(const TRequest& request, TSession& session);
void RunGet(const TRequest& request, TSession& session);
void RunPut(const TRequest& request, TSession& session);
void RunRemove(const TRequest& request, TSession& session);
void RunMove(const TRequest& request, TSession& session);

// DeviceCommands.cpp
void RunPorts(const TRequest& request, TSession& session);
void RunVersion(const TRequest& request, TSession& session);
void RunScreenshot(const TRequest& request, TSession& session);
void RunKey(const TRequest& request, TSession& session);
void RunKill(const TRequest& request, TSession& session);
void RunDoctor(const TRequest& request, TSession& session);

// MountCommands.cpp
// Runs mount on its own connection and host, before any session: it may
// detach, and takes its signals itself. Returns the exit status.
int RunMountCommand(const TRequest& request);
void RunUnmount(const TRequest& request, TSession& session);

// AgentCommands.cpp
// Runs the user's agent (or stops it, or shows it), before any session: it
// may detach, and takes its signals itself. Returns the exit status.
int RunAgentCommand(const TRequest& request);

// UpgradeCommands.cpp
void RunUpgrade(const TRequest& request, TSession& session);
void RunCompress(const TRequest& request, TSession& session);
