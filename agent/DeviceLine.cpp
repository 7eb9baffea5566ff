#include "agent/DeviceLine.h"

#include "link/SerialChannel.h"
#include "platform/Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kDevicePort = 46601;
constexpr int kConnectTimeoutMs = 5000;
// As many as the link's own cancel of a copy from the device sends.
constexpr int kCancelBytes = 4;

} // namespace

std::string LinePlace(TLineKind kind, const std::string& place)
{
    if (kind == TLineKind::Serial)
        return place;
    std::string host;
    int port = kDevicePort;
    SplitHostPort(place, host, port);
    if (host.empty())
        throw TError("Malformed address " + place);
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

TDeviceLine::TDeviceLine(TLineKind kind, std::string place, std::string lockPath)
    : kind_(kind), place_(std::move(place)), lockPath_(std::move(lockPath))
{
}

TDeviceLine::~TDeviceLine()
{
    Close();
}

bool TDeviceLine::Live() const
{
    if (kind_ == TLineKind::Serial)
        return serial_ && !serial_->Gone();
    return tcp_.Descriptor() >= 0 && !tcp_.PeerClosed();
}

void TDeviceLine::TakeLock()
{
    if (lock_.Valid())
        return;
    TFd lock(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.Valid())
        throw TLineOpenError(errno, "Cannot lock " + place_ + ": " + SystemErrorText(errno));
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0)
        throw TLineOpenError(EBUSY, place_ + " is held by another Linkbench agent");
    lock_ = std::move(lock);
}

void TDeviceLine::EnsureOpen()
{
    if (Live())
        return;
    Close();
    TakeLock();
    try {
        if (kind_ == TLineKind::Serial) {
            serial_ = TSerialPort::Open(place_);
            if (!serial_)
                throw TLineOpenError(errno, "Cannot open " + place_ + ": " + SystemErrorText(errno));
            if (!serial_->ApplyLineSettings()) {
                const int error = errno;
                serial_.reset();
                throw TLineOpenError(error, "Cannot set up " + place_ + ": " + SystemErrorText(error));
            }
        } else {
            std::string host;
            int port = kDevicePort;
            SplitHostPort(place_, host, port);
            try {
                tcp_.Connect(host, port, kConnectTimeoutMs);
            } catch (const TError& e) {
                throw TLineOpenError(0, e.what());
            }
        }
    } catch (...) {
        lock_.Reset();
        throw;
    }
}

TFd TDeviceLine::Lend() const
{
    const int own = kind_ == TLineKind::Serial ? (serial_ ? serial_->Descriptor() : -1) : tcp_.Descriptor();
    TFd copy(own < 0 ? -1 : ::fcntl(own, F_DUPFD_CLOEXEC, 0));
    if (!copy.Valid())
        throw TLineOpenError(own < 0 ? EBADF : errno,
                             "Cannot lend " + place_ + ": " + SystemErrorText(errno));
    return copy;
}

void TDeviceLine::Close()
{
    drain_.reset();
    if (tcp_.Descriptor() >= 0) {
        ::shutdown(tcp_.Descriptor(), SHUT_RDWR);
        tcp_.Close();
    }
    serial_.reset();
    lock_.Reset();
}

bool TDeviceLine::CleanUp(int quietMs, int limitMs)
{
    if (kind_ == TLineKind::Tcp || !serial_) {
        Close();
        return false;
    }
    serial_->SetTimeouts(0, 0, 100, 10);
    static_cast<void>(serial_->Write(std::string(kCancelBytes, CAN).data(), kCancelBytes));
    drain_ = TDrainState{quietMs, TDeadline(quietMs), TDeadline(limitMs)};
    return true;
}

int TDeviceLine::DrainDescriptor() const
{
    return serial_ ? serial_->Descriptor() : -1;
}

std::optional<int> TDeviceLine::Drain()
{
    if (!drain_)
        return std::nullopt;
    char buffer[512];
    for (;;) {
        const ssize_t got = serial_ ? ::read(serial_->Descriptor(), buffer, sizeof(buffer)) : -1;
        if (got > 0) {
            drain_->Quiet = TDeadline(drain_->QuietMs);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing more for now (EAGAIN), or a line that is gone: the drain
        // ends at its time either way.
        break;
    }
    if (drain_->Quiet.Expired() || drain_->Limit.Expired() || !serial_ || serial_->Gone()) {
        drain_.reset();
        return std::nullopt;
    }
    return TDeadline::Earlier(drain_->Quiet, drain_->Limit).RemainingPollMs();
}
