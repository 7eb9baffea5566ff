// What "-p auto" spends on each port where no device answers: linkbench run
// as a user runs it, with several silent pseudo-terminals as the only ports
// to probe, beside the goal (the pace of the probe before answers had their
// trickling-line bound).

#include "platform/ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPorts = 6;
constexpr double kGoalSecondsPerPort = 3.03;

// The program measured: the one built beside the bench, or another build's
// named by LINKBENCH_BENCH_BINARY (to compare two versions).
const char* LinkbenchBinary()
{
    const char* other = std::getenv("LINKBENCH_BENCH_BINARY");
    return other && *other ? other : LINKBENCH_BINARY;
}

// A pseudo-terminal whose far end never answers; closed when this goes.
class TSilentPort {
public:
    TSilentPort()
    {
        fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0)
            throw std::runtime_error("cannot make a pseudo-terminal");
        name_ = ::ptsname(fd_);
    }
    ~TSilentPort() { ::close(fd_); }
    TSilentPort(const TSilentPort&) = delete;
    TSilentPort& operator=(const TSilentPort&) = delete;
    const std::string& Name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
};

// Runs linkbench -p auto version with ports as the only ports to probe;
// returns its time in seconds.
double ProbeAll(const std::string& ports)
{
    ::setenv("LINKBENCH_PORTS", ports.c_str(), 1);
    ::setenv("LINKBENCH_PORTS_ONLY", "1", 1);
    const TFd quiet = OpenChildOutput("/dev/null", true);
    const auto start = std::chrono::steady_clock::now();
    TChildProcess probe({LinkbenchBinary(), "-q", "-p", "auto", "version"}, {.Stderr = quiet.Get()});
    static_cast<void>(probe.Wait());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    // The program on its own, as the figures have always been taken.
    ::setenv("LINKBENCH_AGENT", "off", 1);
    try {
        std::vector<TSilentPort> ports(kPorts);
        std::string list;
        for (const TSilentPort& port : ports)
            list += (list.empty() ? "" : ":") + port.Name();
        const double seconds = ProbeAll(list);
        const double perPort = seconds / kPorts;
        std::printf("-p auto over %d silent pseudo-terminals: %.2f s in all\n", kPorts, seconds);
        std::printf("  per silent port:                           %8.3f s (goal <= %.2f s) %s\n", perPort,
                    kGoalSecondsPerPort, perPort <= kGoalSecondsPerPort ? "ok" : "MISSED");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
