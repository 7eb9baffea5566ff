/*
 * Reads and clears the activation variables, then checks that they name this process and that
 * descriptor 3 is listening before a TFd takes it.
 */
#include "agent/SocketActivation.h"

#include "platform/Error.h"

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kFirstPassedFd = 3; // SD_LISTEN_FDS_START

// A whole non-negative number, or -1.
long NumberOf(const char* text)
{
    if (!text || !*text)
        return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "12x" stops at the x and gives -1, as does "-5".
    return *end == '\0' && value >= 0 ? value : -1;
}

} // namespace

TFd ListeningSocketFromSystemd()
{
    const long pid = NumberOf(std::getenv("LISTEN_PID"));
    const long count = NumberOf(std::getenv("LISTEN_FDS"));
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    // An unset LISTEN_PID reads as -1, which no process id equals, so an ordinary start returns
    // before descriptor 3 is touched.
    if (pid != ::getpid() || count < 1)
        return TFd();
    int listening = 0;
    socklen_t size = sizeof(listening);
    if (::getsockopt(kFirstPassedFd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
        throw TError("The socket handed over by systemd (descriptor 3) is not a listening socket");
    return TFd(kFirstPassedFd);
}
