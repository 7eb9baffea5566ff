#pragma once
// systemd's socket activation, without libsystemd: a service started for its
// socket finds the listening socket at descriptor 3, with LISTEN_PID naming
// this process and LISTEN_FDS counting the descriptors passed.

#include "platform/Fd.h"

// The listening socket systemd handed to this process, or an invalid TFd
// when it was started otherwise. The variables are cleared, so a program
// started later does not take them as its own. Raises TError when the
// descriptor handed over is no listening socket.
TFd ListeningSocketFromSystemd();
