#include "platform/SerialPort.h"

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/LineStop.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Waits until fd is ready for events or the deadline passes: 1 ready,
// 0 on time-out, -1 on failure (also when the program stops its lines).
int WaitReady(int fd, short events, const TDeadline& deadline)
{
    if (deadline.Expired())
        return 0;
    return PollLine(fd, events, deadline.RemainingPollMs());
}

} // namespace

std::unique_ptr<TSerialPort> TSerialPort::Open(const std::string& path)
{
    // Non-blocking so that the open does not wait for the carrier and reads
    // and writes can be bounded by poll.
    TFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid())
        return nullptr;
    if (!::isatty(fd.Get())) {
        errno = ENOTTY;
        return nullptr;
    }
    // Not shared: a second program opening the same port is refused.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        errno = EBUSY;
        return nullptr;
    }
    return std::unique_ptr<TSerialPort>(new TSerialPort(std::move(fd), path));
}

TSerialPort::TSerialPort(TFd fd, std::string path)
    : fd_(std::move(fd)), path_(std::move(path)), lastTrafficMs_(GetTickCount())
{
}

std::unique_ptr<TSerialPort> TSerialPort::Adopt(TFd fd, std::string path)
{
    // The reads and writes are bounded by poll, which needs a non-blocking
    // descriptor whoever opened it.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK);
    auto port = std::unique_ptr<TSerialPort>(new TSerialPort(std::move(fd), std::move(path)));
    port->lowLatency_ = port->ReadLowLatency();
    return port;
}

TSerialPort::~TSerialPort()
{
    RestoreLatency();
}

void TSerialPort::LowerLatency()
{
    // A USB adapter otherwise holds what it received for its latency timer
    // (16 ms on FTDI's), which every block's acknowledgement waits out. Ports
    // that have no such setting (pseudo-terminals) or refuse it stay as they
    // are.
    serial_struct info{};
    if (::ioctl(fd_.Get(), TIOCGSERIAL, &info) != 0)
        return;
    if ((info.flags & ASYNC_LOW_LATENCY) != 0) {
        lowLatency_ = true;
        return;
    }
    info.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd_.Get(), TIOCSSERIAL, &info) != 0)
        return;
    lowLatency_ = true;
    lowered_ = true;
}

bool TSerialPort::ReadLowLatency() const
{
    serial_struct info{};
    return ::ioctl(fd_.Get(), TIOCGSERIAL, &info) == 0 && (info.flags & ASYNC_LOW_LATENCY) != 0;
}

void TSerialPort::RestoreLatency()
{
    if (!lowered_)
        return;
    serial_struct info{};
    if (::ioctl(fd_.Get(), TIOCGSERIAL, &info) == 0) {
        info.flags &= ~ASYNC_LOW_LATENCY;
        ::ioctl(fd_.Get(), TIOCSSERIAL, &info);
    }
    lowered_ = false;
}

bool TSerialPort::ApplyLineSettings()
{
    termios tio{};
    if (::tcgetattr(fd_.Get(), &tio) != 0)
        return false;
    // The device expects the control flags 0x10DD. What termios can say of it:
    //   binary (no end-of-file character)   -> raw mode, cfmakeraw
    //   parity checking off, parity none     -> no INPCK, no PARENB
    //   CTS output flow control              -> CRTSCTS (Linux pairs it with RTS input
    //                                           flow, where the device only wants RTS on)
    //   XON/XOFF both ways off               -> no IXON, no IXOFF
    //   error replacement, null stripping off -> raw mode already keeps every byte
    //   DTR and RTS enabled                  -> raised by TIOCMBIS below
    // Not expressible here: DSR output flow control, DSR sensitivity and
    // "transmit continues after XOFF"; the driver has no such switches.
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    // With MIN 1 a non-blocking read says EAGAIN when nothing is there, so 0
    // means the line hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0)
        return false;
    if (::tcsetattr(fd_.Get(), TCSANOW, &tio) != 0)
        return false;
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_.Get(), TIOCMBIS, &lines); // pseudo-terminals have no modem lines
    LowerLatency();
    return true;
}

void TSerialPort::SetTimeouts(int readConstantMs, int readPerByteMs, int writeConstantMs, int writePerByteMs)
{
    readConstantMs_ = readConstantMs;
    readPerByteMs_ = readPerByteMs;
    writeConstantMs_ = writeConstantMs;
    writePerByteMs_ = writePerByteMs;
}

int TSerialPort::Read(char* buffer, int count)
{
    const TDeadline deadline(readConstantMs_ + static_cast<std::int64_t>(readPerByteMs_) * count);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_.Get(), buffer + done, static_cast<std::size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            lastTrafficMs_ = GetTickCount();
            continue;
        }
        if (n == 0) { // the other side of the line is gone
            errno = EIO;
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return -1;
        const int ready = Wait(POLLIN, deadline);
        if (ready < 0)
            return -1;
        if (ready == 0)
            break;
    }
    return done;
}

int TSerialPort::Write(const char* data, int count)
{
    const TDeadline deadline(writeConstantMs_ + static_cast<std::int64_t>(writePerByteMs_) * count);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_.Get(), data + done, static_cast<std::size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            lastTrafficMs_ = GetTickCount();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return -1;
        const int ready = Wait(POLLOUT, deadline);
        if (ready < 0)
            return -1;
        if (ready == 0)
            break;
    }
    return done;
}

int TSerialPort::Wait(short events, const TDeadline& deadline)
{
    if (!waitHook_)
        return WaitReady(fd_.Get(), events, deadline);
    for (;;) {
        const int ready = WaitReady(fd_.Get(), events, TDeadline::Earlier(deadline, TDeadline(kWaitSliceMs)));
        if (ready != 0 || deadline.Expired())
            return ready;
        waitHook_();
    }
}

bool TSerialPort::Gone() const
{
    pollfd p{fd_.Get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool TSerialPort::PurgeInput()
{
    lastTrafficMs_ = GetTickCount(); // what it discards may have just come
    return ::tcflush(fd_.Get(), TCIFLUSH) == 0;
}

void TSerialPort::CountAsTraffic()
{
    lastTrafficMs_ = GetTickCount();
}

bool TSerialPort::QuietFor(int ms) const
{
    // Every byte that came since the last read or purge is still waiting.
    int waiting = 0;
    return GetTickCount() - lastTrafficMs_ >= ms && ::ioctl(fd_.Get(), FIONREAD, &waiting) == 0 &&
           waiting == 0;
}
