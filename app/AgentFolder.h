#pragma once
// Where the user's agent and its programs meet: one folder of the user's
// alone, holding the agent's socket, its lock (one agent per user), its pid
// and a lock per line it owns (two agents never own one port or address).

#include <optional>
#include <string>

// $XDG_RUNTIME_DIR/linkbench, or linkbench-agent inside the user's private
// folder of the temporary folder when there is no runtime folder. Made with
// mode 0700 when missing; raises TError with what to do when it is a link,
// not a folder, another user's, or open to others.
std::string AgentFolder();

// The files inside folder.
std::string AgentSocketPath(const std::string& folder);
std::string AgentLockPath(const std::string& folder);
std::string AgentPidPath(const std::string& folder);
// The lock file of the line at place (a port's path or "host:port"): a name
// made of the place's safe characters, the others escaped.
std::string LineLockPath(const std::string& folder, const std::string& place);

// The pid of the user's agent when it holds the line at place (0 when its
// pid cannot be read); nothing when no agent of the user's holds it. Looks
// only: makes nothing.
std::optional<long> AgentHoldingLine(const std::string& place);
