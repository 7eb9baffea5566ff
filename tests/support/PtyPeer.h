#pragma once
// The far end of a pseudo-terminal, for tests that play the device byte by
// byte: the code under test opens SlavePath() as its serial port.

#include "platform/Fd.h"

#include <string>

class TPtyPeer {
public:
    TPtyPeer(); // raw mode on both sides; aborts the test on failure
    ~TPtyPeer();
    TPtyPeer(const TPtyPeer&) = delete;
    TPtyPeer& operator=(const TPtyPeer&) = delete;

    const std::string& SlavePath() const { return slavePath_; }

    void Write(const std::string& bytes);
    // Reads exactly count bytes, or what arrived within timeoutMs.
    std::string Read(std::size_t count, int timeoutMs = 3000);
    // Reads until timeoutMs passes with no byte.
    std::string ReadUntilQuiet(int quietMs = 300);

private:
    TFd master_;
    TFd slave_; // kept open so the line never hangs up between opens
    std::string slavePath_;
};
