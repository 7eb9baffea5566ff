#pragma once
// linkbench batch: commands from a file or standard input, one a line, on one
// connection, so a script pays for connecting once.

struct TRequest;
class TSession;

// Runs the batch the request names; returns the exit status: 0 when every
// command succeeded, 1 when one failed (the batch stops there unless
// KeepGoing), 130 when interrupted.
int RunBatch(const TRequest& request, TSession& session);
