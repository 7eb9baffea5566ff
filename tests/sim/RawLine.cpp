/*
 * Carries bytes between a test and the simulator over a non-blocking descriptor, and builds the
 * packets and blocks a test sends. Serial and Tcp open the descriptor and record whether it is a
 * socket, which decides the call Write uses. Read and Write try first and poll only when the line
 * is not ready; ReadUntilQuiet repeats Read. The framing functions keep no state, so their results
 * can be sent whole, cut or joined.
 */
#include "tests/sim/RawLine.h"

#include "platform/Deadline.h"
#include "platform/WireBytes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

TRawLine TRawLine::Serial(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    // Raw mode stops the terminal layer from echoing, translating line ends or acting on control
    // bytes, any of which would alter binary data.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    return TRawLine(fd, false);
}

TRawLine TRawLine::Tcp(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket still blocks here, so connect reports its final outcome; non-blocking mode is set
    // afterwards.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the simulator");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return TRawLine(fd, true);
}

void TRawLine::Write(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed connection into an error and so an exception, where SIGPIPE
        // would end the test program.
        const ssize_t n = socket_ ? ::send(fd_.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                  : ::write(fd_.Get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN || errno == EINTR) {
            pollfd p{fd_.Get(), POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            throw std::runtime_error("write to the simulator failed");
        }
    }
}

std::string TRawLine::Read(std::size_t count, int timeoutMs)
{
    std::string got;
    const TDeadline deadline(timeoutMs);
    while (got.size() < count) {
        char buffer[4096];
        // Asking only for what is missing leaves later bytes in the line for the next Read.
        const ssize_t n = ::read(fd_.Get(), buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0)
            break; // the simulator hung up
        // The deadline is checked after a read, so bytes already waiting are taken even with a
        // timeout of 0.
        if (deadline.Expired())
            break;
        pollfd p{fd_.Get(), POLLIN, 0};
        ::poll(&p, 1, deadline.RemainingPollMs());
    }
    return got;
}

std::string TRawLine::ReadUntilQuiet(int quietMs)
{
    std::string got;
    // A Read that falls short of 65536 bytes lasts its whole window, so the loop ends at the first
    // window that brings nothing.
    for (std::string more; !(more = Read(65536, quietMs)).empty();)
        got += more;
    return got;
}

std::string SerialFrame(const std::string& data)
{
    std::string frame;
    frame += static_cast<char>(data.size() >> 8);
    frame += static_cast<char>(data.size() & 0xFF);
    return frame + data + static_cast<char>(Sum8(data));
}

std::string TcpFrame(const std::string& data)
{
    return LE32(static_cast<std::uint32_t>(data.size())) + data;
}

std::string ProgramBlock(int number, const std::string& data, bool crc)
{
    std::string padded = data;
    // Data beyond 1024 bytes is cut, and the check below covers the padding too.
    padded.resize(1024, '\0');
    std::string block;
    block += '\x02';
    block += static_cast<char>(number & 0xFF);
    // Block 1 carries 1 and 254; block 257 wraps to the same pair.
    block += static_cast<char>(255 - (number & 0xFF));
    block += padded;
    if (crc) {
        const std::uint16_t value = CrcArc16(padded);
        block += static_cast<char>(value & 0xFF);
        block += static_cast<char>(value >> 8);
    } else {
        block += static_cast<char>(Sum8(padded));
    }
    return block;
}

std::string LE32(std::uint32_t value)
{
    return EncodeLE32(value);
}
