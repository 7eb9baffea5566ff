#pragma once
// A byte-level client of the simulator, standing where the program stands:
// the pseudo-terminal opened raw, or a TCP connection. It knows the framing
// only as bytes, so the simulator is checked against the wire, not against
// the program's own link code.

#include "platform/Fd.h"

#include <cstdint>
#include <string>

class TRawLine {
public:
    static TRawLine Serial(const std::string& path);
    static TRawLine Tcp(int port);

    void Write(const std::string& bytes);
    // Exactly count bytes, or what came within timeoutMs.
    std::string Read(std::size_t count, int timeoutMs = 5000);
    // Everything until the line has been quiet for quietMs.
    std::string ReadUntilQuiet(int quietMs = 300);

private:
    TRawLine(int fd, bool socket) : fd_(fd), socket_(socket) { }
    TFd fd_;
    bool socket_;
};

// Serial packet: 2-byte big-endian length, data, 8-bit sum.
std::string SerialFrame(const std::string& data);
// TCP packet: 4-byte little-endian length, data.
std::string TcpFrame(const std::string& data);
// A 1024-byte block as the program sends it: STX, number, complement, data
// padded with zeros, check (CRC-16/ARC low byte first, or 8-bit sum).
std::string ProgramBlock(int number, const std::string& data, bool crc);
std::string LE32(std::uint32_t value);
