#pragma once
// The device's end of the line to the program: the master side of the
// pseudo-terminal or an accepted TCP connection. Reads wait with time-outs,
// every wait also ends when the simulator stops, and a paced line lets bytes
// through no faster than the serial wire would.

#include "sim/WireClock.h"

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

// The connection is gone or unusable; whoever serves it lets it go.
struct TLineClosed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The simulator is stopping; unwinds whatever is being served.
struct TStopped { };

class TLine {
public:
    // fd and stopFd stay owned by the caller; stopFd turns readable on stop.
    TLine(int fd, int stopFd, bool socket, int bytesPerSecond);

    // The next byte (0..255), or -1 when none came within timeoutMs.
    int ReadByte(int timeoutMs);
    // Up to count bytes; stops early when no byte came for gapMs.
    std::string Read(std::size_t count, int gapMs);
    // Puts a byte back to be read first.
    void Unread(char byte);
    // Discards what arrives until the line has been quiet for quietMs, or
    // for limitMs at most.
    void SkipUntilQuiet(int quietMs, int limitMs = 10000);

    void Write(std::string_view bytes);
    // Takes nothing more and waits until the program hangs up (or resets the
    // connection); then raises TLineClosed.
    [[noreturn]] void AwaitHangUp();
    // A plain sleep that still ends on stop.
    void Pause(int ms);

private:
    struct TChunk {
        std::string bytes;
        std::size_t taken = 0;
        TTimePoint seen;
    };

    bool Fill(TTimePoint deadline);
    std::size_t TakeBuffered(std::string& out, std::size_t most);
    bool WaitReady(short events, TTimePoint deadline);
    void SleepUntil(TTimePoint moment);
    void WriteAll(std::string_view bytes);

    int fd_;
    int stopFd_;
    bool socket_;
    std::string pushedBack_;
    std::deque<TChunk> received_;
    TWireClock inbound_;
    TWireClock outbound_;
};

} // namespace sim
