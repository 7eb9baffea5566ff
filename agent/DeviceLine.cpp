/*
 * Opens one device line, a serial port or a TCP connection, without stalling the thread that
 * drives it, lends out copies of its descriptor and cleans up after use. BeginOpen takes the lock
 * file first and then either has the serial port ready at once or starts a connect, which the
 * caller carries on by polling ConnectDescriptor for ConnectEvents and calling ContinueConnect. An
 * open that fails throws and leaves neither connect state nor lock behind. CleanUp drops a TCP
 * line, but puts a serial one into a drain that repeated calls of Drain bring to its end.
 */
#include "agent/DeviceLine.h"

#include "link/SerialChannel.h"
#include "platform/Utils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kDevicePort = 46601;
// As many as the link's own cancel of a copy from the device sends.
constexpr int kCancelBytes = 4;

} // namespace

// Brings an address into one spelling with its port written out. Host fe80::1 with port 46601
// gives [fe80::1]:46601; the brackets keep the colons of an IPv6 host apart from the one before
// the port. A serial place passes through unchanged.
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

TDeviceLine::TDeviceLine(TLineKind kind, std::string place, std::string lockPath, int connectMs)
    : kind_(kind), place_(std::move(place)), lockPath_(std::move(lockPath)), connectMs_(connectMs)
{
}

TDeviceLine::~TDeviceLine()
{
    Close();
}

// False while a connect is still under way, since tcp_ gets its socket only when ContinueConnect
// succeeds.
bool TDeviceLine::Live() const
{
    if (kind_ == TLineKind::Serial)
        return serial_ && !serial_->Gone();
    return tcp_.Descriptor() >= 0 && !tcp_.PeerClosed();
}

void TDeviceLine::TakeLock()
{
    // A second open of the file would be a separate flock owner, so without this check the line
    // would be refused by its own lock.
    if (lock_.Valid())
        return;
    TFd lock(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.Valid())
        throw TLineOpenError(errno, "Cannot lock " + place_ + ": " + SystemErrorText(errno));
    // LOCK_NB makes a held lock fail at once instead of blocking the thread. The lock lasts as
    // long as the descriptor stays open, so resetting lock_ releases it.
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0)
        throw TLineOpenError(EBUSY, place_ + " is held by another Linkbench agent");
    lock_ = std::move(lock);
}

void TDeviceLine::BeginOpen()
{
    if (Live() || Connecting())
        return;
    // Clears what a dead line left behind. This gives up the lock too, so it has to come before
    // TakeLock.
    Close();
    TakeLock();
    try {
        if (kind_ == TLineKind::Serial) {
            serial_ = TSerialPort::Open(place_);
            if (!serial_)
                throw TLineOpenError(errno, "Cannot open " + place_ + ": " + SystemErrorText(errno));
            if (!serial_->ApplyLineSettings()) {
                // Saved first, because closing the port in reset may change errno.
                const int error = errno;
                serial_.reset();
                throw TLineOpenError(error, "Cannot set up " + place_ + ": " + SystemErrorText(error));
            }
        } else {
            BeginConnect();
        }
    } catch (...) {
        // A failed open must not keep the lock, or the place would stay blocked while no line is
        // open.
        connect_.reset();
        lock_.Reset();
        throw;
    }
}

// A host's addresses, found on a thread of their own when the host is a
// name: a name server that does not answer must not hold the agent. The
// thread leaves what it found here and says so on Ready; the line may have
// given up by then.
struct TDeviceLine::TLookup {
    // Guards Done, Failure and Found, which the lookup thread writes and ContinueConnect reads.
    std::mutex Mutex;
    bool Done = false;
    int Failure = 0; // getaddrinfo's
    TAddresses Found;
    TFd Ready{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

namespace {

// 0 or getaddrinfo's failure.
int FindAddresses(const std::string& host, const std::string& service, int flags,
                  std::vector<sockaddr_storage>& addresses, std::vector<socklen_t>& lengths)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    if (const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); r != 0)
        return r;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        sockaddr_storage address{};
        // Copied because freeaddrinfo releases the list. The two vectors grow in step: lengths[i]
        // belongs to addresses[i].
        std::memcpy(&address, ai->ai_addr, std::min<std::size_t>(ai->ai_addrlen, sizeof(address)));
        addresses.push_back(address);
        lengths.push_back(ai->ai_addrlen);
    }
    ::freeaddrinfo(found);
    return 0;
}

} // namespace

void TDeviceLine::BeginConnect()
{
    std::string host;
    int port = kDevicePort;
    SplitHostPort(place_, host, port);
    TConnectState state;
    state.Host = host;
    state.Service = std::to_string(port);
    // This first limit covers the name lookup; ConnectNext starts a new one for each address. With
    // 5000 ms and two addresses, a name may take up to about 5 s to look up and 10 s to connect.
    state.Limit = TDeadline(connectMs_);
    // An address in numbers is read at once.
    const int numeric = FindAddresses(host, state.Service, AI_NUMERICHOST | AI_NUMERICSERV,
                                      state.Found.Addresses, state.Found.Lengths);
    // With AI_NUMERICHOST this result means that the host is not an address in numbers, so it is
    // looked up as a name.
    if (numeric == EAI_NONAME) {
        auto lookup = std::make_shared<TLookup>();
        if (!lookup->Ready.Valid())
            throw TLineOpenError(errno, "Cannot look up " + host + ": " + SystemErrorText(errno));
        // The thread holds its own share of lookup and copies of the strings and never touches the
        // line, so the line may be closed or destroyed while getaddrinfo still runs.
        std::thread([lookup, host, service = state.Service] {
            TAddresses found;
            const int failure = FindAddresses(host, service, 0, found.Addresses, found.Lengths);
            {
                const std::lock_guard lock(lookup->Mutex);
                lookup->Failure = failure;
                lookup->Found = std::move(found);
                lookup->Done = true;
            }
            // Written after Done is set, so whoever wakes on Ready finds the result in place.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(lookup->Ready.Get(), &one, sizeof(one));
        }).detach();
        state.Lookup = std::move(lookup);
        connect_ = std::move(state);
        return;
    }
    if (numeric != 0)
        throw TLineOpenError(0, "Cannot find the address " + host + ": " + ::gai_strerror(numeric));
    connect_ = std::move(state);
    if (!ConnectNext())
        FailConnect();
}

// Starts a connect to the next address not yet tried and returns true once one is under way. False
// means the list is used up, with the last failure in Error.
bool TDeviceLine::ConnectNext()
{
    TConnectState& state = *connect_;
    while (state.Next < state.Found.Addresses.size()) {
        // Next moves on before the attempt, so an address that fails now or later in
        // ContinueConnect is not tried again.
        const std::size_t i = state.Next++;
        const auto* address = reinterpret_cast<const sockaddr*>(&state.Found.Addresses[i]);
        state.Socket.Reset(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!state.Socket.Valid()) {
            state.Error = errno;
            continue;
        }
        if (::connect(state.Socket.Get(), address, state.Found.Lengths[i]) == 0 || errno == EINPROGRESS) {
            state.Limit = TDeadline(connectMs_);
            return true;
        }
        state.Error = errno;
        state.Socket.Reset();
    }
    return false;
}

// Always throws. Text and error are taken out first, because resetting connect_ destroys what they
// are read from.
void TDeviceLine::FailConnect()
{
    const std::string text = "Cannot connect to " + connect_->Host + ":" + connect_->Service + ": " +
                             SystemErrorText(connect_->Error);
    const int error = connect_->Error;
    connect_.reset();
    lock_.Reset();
    throw TLineOpenError(error, text);
}

// The descriptor changes from the lookup's eventfd to a socket, and again with each further
// address, so it and ConnectEvents must be asked anew after every ContinueConnect.
int TDeviceLine::ConnectDescriptor() const
{
    if (!connect_)
        return -1;
    return connect_->Lookup ? connect_->Lookup->Ready.Get() : connect_->Socket.Get();
}

short TDeviceLine::ConnectEvents() const
{
    return connect_ && connect_->Lookup ? POLLIN : POLLOUT;
}

int TDeviceLine::ConnectDueMs() const
{
    return connect_ ? connect_->Limit.RemainingPollMs() : 0;
}

// Takes the connect one step further without blocking. True means the line is up, false that it
// needs another call, and a throw that the lookup failed or no address is left. It must also be
// called when ConnectDueMs runs out, as the time limits are checked here.
bool TDeviceLine::ContinueConnect()
{
    if (!connect_)
        return Live();
    TConnectState& state = *connect_;
    if (state.Lookup) {
        bool done = false;
        int failure = 0;
        {
            const std::lock_guard lock(state.Lookup->Mutex);
            done = state.Lookup->Done;
            failure = state.Lookup->Failure;
            if (done)
                state.Found = std::move(state.Lookup->Found);
        }
        if (!done && !state.Limit.Expired())
            return false;
        if (!done || failure != 0) {
            const std::string text = "Cannot find the address " + state.Host + ": " +
                                     (done ? std::string(::gai_strerror(failure)) : "no answer in time");
            connect_.reset();
            lock_.Reset();
            throw TLineOpenError(done ? 0 : ETIMEDOUT, text);
        }
        // From here on ConnectDescriptor gives the socket instead of the eventfd.
        state.Lookup.reset();
        if (!ConnectNext())
            FailConnect();
        return false;
    }
    pollfd ready{state.Socket.Get(), POLLOUT, 0};
    const int polled = ::poll(&ready, 1, 0);
    if (polled == 0 && !state.Limit.Expired())
        return false;
    // Writable only says that the connect is over; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof(error);
    if (polled <= 0)
        error = polled == 0 ? ETIMEDOUT : errno;
    else if (::getsockopt(state.Socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0) {
        const int one = 1;
        ::setsockopt(state.Socket.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The socket moves to tcp_ before connect_ is reset, which would otherwise close it.
        tcp_.Adopt(std::move(state.Socket));
        connect_.reset();
        return true;
    }
    state.Error = error;
    state.Socket.Reset();
    if (ConnectNext())
        return false;
    FailConnect();
}

// The copy shares the open connection or port with the line's own descriptor, but closing it
// leaves the line open.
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
    connect_.reset();
    // Shutdown ends the connection for lent copies as well, which closing this descriptor alone
    // would not do.
    if (tcp_.Descriptor() >= 0) {
        ::shutdown(tcp_.Descriptor(), SHUT_RDWR);
        tcp_.Close();
    }
    serial_.reset();
    lock_.Reset();
}

void TDeviceLine::Release()
{
    // Closed first so that Close finds no descriptor to shut down, and a program holding a lent
    // copy keeps its connection.
    tcp_.Close();
    Close();
}

// Returns true when a drain has begun and Drain must be called until it ends, false when the line
// was simply closed.
bool TDeviceLine::CleanUp(int quietMs, int limitMs)
{
    if (kind_ == TLineKind::Tcp || !serial_) {
        Close();
        return false;
    }
    serial_->SetTimeouts(0, 0, 100, 10);
    // The result is dropped on purpose: the drain runs whether or not the cancel went out.
    static_cast<void>(serial_->Write(std::string(kCancelBytes, CAN).data(), kCancelBytes));
    drain_ = TDrainState{quietMs, TDeadline(quietMs), TDeadline(limitMs)};
    return true;
}

int TDeviceLine::DrainDescriptor() const
{
    return serial_ ? serial_->Descriptor() : -1;
}

// Throws away what has arrived and returns the milliseconds until the next call is due at the
// latest, or nothing once the drain is over.
std::optional<int> TDeviceLine::Drain()
{
    if (!drain_)
        return std::nullopt;
    char buffer[512];
    for (;;) {
        const ssize_t got = serial_ ? ::read(serial_->Descriptor(), buffer, sizeof(buffer)) : -1;
        if (got > 0) {
            // Any input restarts the quiet time but not the limit. With 4000 and 30000 ms, a byte
            // at 3 s moves the quiet end from 4 s to 7 s, while the limit stays at 30 s.
            drain_->Quiet = TDeadline(drain_->QuietMs);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing more for now (EAGAIN), or a line that is gone: the drain
        // ends at its time either way.
        break;
    }
    // The result does not tell a quiet line from a lost one; Live does.
    if (drain_->Quiet.Expired() || drain_->Limit.Expired() || !serial_ || serial_->Gone()) {
        drain_.reset();
        return std::nullopt;
    }
    return TDeadline::Earlier(drain_->Quiet, drain_->Limit).RemainingPollMs();
}
