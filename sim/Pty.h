#pragma once
// The pseudo-terminal the device's serial line runs on. The simulator keeps
// the slave side open itself, so the line never hangs up while the program
// closes and reopens the port, and makes it raw before anyone opens it (a
// fresh pseudo-terminal would echo and translate line ends).

#include "platform/Fd.h"

#include <string>

namespace sim {

class TPty {
public:
    TPty(); // raises TError
    int Master() const { return master_.Get(); }
    const std::string& SlavePath() const { return slavePath_; }

private:
    TFd master_;
    TFd slave_;
    std::string slavePath_;
};

// A symbolic link to the pseudo-terminal under a fixed name. A stale link (to
// nothing, or to anything but a terminal) is replaced; a link to a live
// terminal and anything else in the way are left alone and refused. The link is
// removed again as long as it still points where it was made to.
class TSymlink {
public:
    TSymlink(const std::string& path, const std::string& target); // raises TError
    ~TSymlink();
    TSymlink(const TSymlink&) = delete;
    TSymlink& operator=(const TSymlink&) = delete;

private:
    std::string path_;
    std::string target_;
};

} // namespace sim
