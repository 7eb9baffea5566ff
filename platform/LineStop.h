#pragma once
// The switch that ends every wait on the program's lines at once, for a
// program that is stopping: the mount on SIGTERM, while a call of its waits on
// a device that answers slowly. Thrown from a signal handler; once thrown it
// stays thrown, and every wait on a line then fails at once.

// Makes the switch; call before a handler can throw it. Raises TError.
void PrepareLineStop();
// Async-signal-safe; nothing happens before PrepareLineStop.
void StopLineWaits();

// poll() on fd for events, at most timeoutMs, ending early when the switch
// is thrown: 1 ready, 0 time-out, -1 failure (errno), and -1 with errno
// ECANCELED once stopped.
int PollLine(int fd, short events, int timeoutMs);
