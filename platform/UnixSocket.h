#pragma once
// Local stream sockets between the programs of one user: listen on a path,
// connect to it, learn who the peer is, and pass a message together with an
// open descriptor (SCM_RIGHTS). Every call raises TError with the system's
// reason; nothing here raises SIGPIPE.

#include "platform/Fd.h"

#include <string>
#include <sys/types.h>

// A socket listening at path (which must not exist), created with mode 0600.
TFd ListenUnix(const std::string& path, int backlog = 16);
// The next connection waiting on a listening socket; invalid when none waits
// (the socket is non-blocking).
TFd AcceptUnix(int listening);
// A connection to the socket at path; an invalid TFd with errno set when
// nothing listens there (ENOENT, ECONNREFUSED), raises on any other failure.
TFd ConnectUnix(const std::string& path);

struct TPeer {
    pid_t Pid = 0;
    uid_t Uid = 0;
    gid_t Gid = 0;
};
// Who is at the other end of a connected socket (SO_PEERCRED).
TPeer PeerOf(int socket);

// Sends all of bytes, with fd (when valid) passed along in the first part.
// On a non-blocking socket, waits at most timeoutMs (-1: without limit) for
// room whenever the peer's buffer is full, then raises TError.
void SendWithFd(int socket, const std::string& bytes, int fd = -1, int timeoutMs = -1);
// Receives what has arrived, at most count bytes, waiting at most timeoutMs
// (-1: without limit) for the first of them; a descriptor passed with them
// goes to fd (any second one is closed). Returns the count, 0 when the peer
// has closed; -1 when nothing arrived in time.
long ReceiveWithFd(int socket, char* buffer, std::size_t count, int timeoutMs, TFd& fd);
