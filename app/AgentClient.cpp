#include "app/AgentClient.h"

#include "app/AgentFolder.h"
#include "app/DeviceError.h"
#include "link/Host.h"
#include "platform/Deadline.h"
#include "platform/Error.h"
#include "platform/UnixSocket.h"
#include "platform/Utils.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace AgentMessage;

namespace {

namespace fs = std::filesystem;

// How often a wait for the agent lets the face paint and asks whether it is
// cancelled.
constexpr int kServeEveryMs = 20;
// A wait shorter than this (another program's listing) goes unsaid: only
// one a person would wonder about is told.
constexpr int kTellWaitAfterMs = 1000;
// A new agent has this long to listen; a running one to answer the greeting.
constexpr int kStartMs = 5000;
constexpr int kGreetingMs = 5000;
// How long an agent that lost the start to another is given to listen.
constexpr int kRaceMs = 1000;
// How long the launcher may take to return once its agent listens.
constexpr int kReapMs = 2000;

bool Executable(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// Starts `program agent` with nothing of this program's open to it, so a
// pipe the caller reads (a test's, a shell's) is not held open by the agent,
// and in a session of its own, so a terminal's Ctrl+C to this program (sent
// to its process group) never reaches the agent, even while it starts.
pid_t StartAgent(const std::string& program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                         0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The signals this program takes on a thread of its own are blocked in
    // all the others; the agent must hear its SIGTERM.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&stops, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    std::string agent = "agent";
    std::string name = program;
    char* argv[] = {name.data(), agent.data(), nullptr};
    pid_t pid = 0;
    const int error = program.find('/') == std::string::npos
                          ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ)
                          : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw TDeviceError(TDeviceErrorKind::CannotOpen,
                           "Cannot start the Linkbench agent (" + program + "): " + SystemErrorText(error));
    return pid;
}

std::string Place(const std::string& host, int port)
{
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// What can travel in one frame: too many folders say "everything".
TDeviceChanges Sendable(const TDeviceChanges& changes)
{
    if (changes.Folders.size() <= kMaxItems)
        return changes;
    return {true, {}};
}

} // namespace

bool UseAgent()
{
    const char* value = std::getenv("LINKBENCH_AGENT");
    if (!value)
        return true;
    const std::string text = UpperCase(value);
    return text != "OFF" && text != "0" && text != "NO";
}

std::string TAgentClient::AgentProgram()
{
    if (const char* program = std::getenv("LINKBENCH_AGENT_PROGRAM"); program && *program)
        return program;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && Executable((self.parent_path() / "linkbench").string()))
        return (self.parent_path() / "linkbench").string();
#ifdef LINKBENCH_BUILD_PROGRAM
    if (Executable(LINKBENCH_BUILD_PROGRAM))
        return LINKBENCH_BUILD_PROGRAM;
#endif
    return "linkbench";
}

TAgentClient::TAgentClient(THost& host) : host_(host)
{
}

TAgentClient::~TAgentClient()
{
    if (attached_)
        Send(Detach{broken_});
}

// ---- the connection to the agent ------------------------------------------

void TAgentClient::Connect()
{
    try {
        ConnectOnce();
    } catch (const TDeviceError&) {
        throw;
    } catch (const TError& e) {
        throw TDeviceError(TDeviceErrorKind::CannotOpen, e.what());
    }
}

void TAgentClient::ConnectOnce()
{
    if (socket_.Valid()) {
        // Still there, unless it ended while this program had nothing to ask.
        try {
            while (const std::optional<TAgentMessage> message = Receive(0))
                Unasked(*message);
            return;
        } catch (const TDeviceError&) {
            // gone: a new one is found, or started, below
        }
    }
    const std::string path = AgentSocketPath(AgentFolder());
    TFd socket = ConnectUnix(path);
    if (!socket.Valid()) {
        // Nothing listens: start the agent, as the first program that needs
        // it does, and give it a moment to listen.
        const std::string program = AgentProgram();
        const pid_t pid = StartAgent(program);
        bool ended = false;
        const TDeadline deadline(kStartMs);
        // One that failed (it says why in its own log) may have lost the
        // race to another program's agent, which listens a moment later.
        std::optional<TDeadline> failed;
        while (!socket.Valid() && !deadline.Expired() && !(failed && failed->Expired())) {
            int status = 0;
            if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    failed.emplace(kRaceMs);
            }
            Sleep(50);
            socket = ConnectUnix(path);
        }
        // The launcher returns once its agent listens: reaped here, it
        // stays no zombie beside a window or a mount that runs for hours.
        for (const TDeadline reaping(kReapMs); !ended && !reaping.Expired(); Sleep(10)) {
            int status = 0;
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
        }
        if (!socket.Valid())
            throw TDeviceError(TDeviceErrorKind::CannotOpen,
                               "The Linkbench agent did not start (" + program + " agent)",
                               "run `linkbench agent -f` to see why");
    }
    {
        const std::lock_guard lock(sending_);
        socket_ = std::move(socket);
    }
    received_.clear();
    Send(Hello{kAgentProtocolVersion, Program});
    const TDeadline deadline(kGreetingMs);
    while (!deadline.Expired()) {
        const std::optional<TAgentMessage> answer = Receive(deadline.RemainingPollMs());
        if (!answer)
            break;
        if (std::holds_alternative<Welcome>(*answer))
            return;
        if (const auto* refused = std::get_if<Refused>(&*answer)) {
            Disconnect();
            throw TDeviceError(TDeviceErrorKind::CannotOpen, refused->Text);
        }
    }
    Disconnect();
    throw TDeviceError(TDeviceErrorKind::CannotOpen, "The Linkbench agent does not answer");
}

void TAgentClient::Disconnect()
{
    const std::lock_guard lock(sending_);
    socket_.Reset();
    received_.clear();
    lent_.Reset();
    holding_ = wanted_ = grantOwed_ = attachOwed_ = false;
}

void TAgentClient::Lost(const std::string& text)
{
    Disconnect();
    // The line this program was lent is no longer its turn to use: every
    // turn is refused until the connection has let it go.
    agentGone_ = attached_;
    attached_ = lineClosed_ = broken_ = false;
    throw TDeviceError(TDeviceErrorKind::LineLost, text);
}

void TAgentClient::Send(const TAgentMessage& message)
{
    const std::lock_guard lock(sending_);
    if (!socket_.Valid())
        return;
    try {
        SendWithFd(socket_.Get(), EncodeFrame(message));
    } catch (const TError&) {
        // the agent has gone: the next answer awaited says so
    }
}

std::optional<TAgentMessage> TAgentClient::Receive(int timeoutMs)
{
    if (!socket_.Valid())
        Lost();
    const TDeadline deadline(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        try {
            if (std::optional<TAgentMessage> message = TakeFrame(received_))
                return message;
        } catch (const TAgentProtocolError& e) {
            Lost(e.what());
        }
        char buffer[4096];
        TFd fd;
        long got = 0;
        try {
            got = ReceiveWithFd(socket_.Get(), buffer, sizeof buffer,
                                timeoutMs < 0 ? -1 : deadline.RemainingPollMs(), fd);
        } catch (const TError&) {
            Lost();
        }
        if (fd.Valid())
            lent_ = std::move(fd);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            Lost();
        received_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<TAgentMessage> TAgentClient::Await(const std::function<bool(const TAgentMessage&)>& answers)
{
    waiting_.clear();
    std::string untold; // the latest waiting text, until the wait is long enough to tell
    const TDeadline tellFrom(kTellWaitAfterMs);
    for (;;) {
        if (Cancelled && Cancelled())
            return std::nullopt;
        if (!untold.empty() && tellFrom.Expired()) {
            if (untold != waiting_ && OnWaiting)
                OnWaiting(untold);
            waiting_ = std::exchange(untold, {});
        }
        const std::optional<TAgentMessage> message = Receive(kServeEveryMs);
        if (!message) {
            host_.KeepPainting();
            continue;
        }
        if (answers(*message))
            return message;
        if (const auto* waiting = std::get_if<Waiting>(&*message)) {
            untold = WaitingText(waiting->Activity, waiting->Program);
            continue;
        }
        Unasked(*message);
    }
}

void TAgentClient::Unasked(const TAgentMessage& message)
{
    if (std::holds_alternative<Wanted>(message)) {
        wanted_ = holding_;
    } else if (const auto* changed = std::get_if<Changed>(&message)) {
        changed_.push_back(changed->Changes);
    } else if (const auto* granted = std::get_if<Granted>(&message)) {
        // The turn of a wait the face cancelled: given back at once, what it
        // says of the others kept for the next.
        if (std::exchange(grantOwed_, false)) {
            Carry(granted->Grant);
            Send(AgentMessage::EndTurn{});
        }
    } else if (std::holds_alternative<Attached>(message)) {
        // The line of an attach the face cancelled: let go at once.
        if (std::exchange(attachOwed_, false)) {
            lent_.Reset();
            Send(Detach{false});
        }
    } else if (std::holds_alternative<AttachFailed>(message)) {
        attachOwed_ = false;
    }
}

void TAgentClient::Carry(const TTurnGrant& grant)
{
    carried_.OthersUsedLine = carried_.OthersUsedLine || grant.OthersUsedLine;
    carried_.Changes.Add(grant.Changes);
}

TTurnGrant TAgentClient::WithCarried(TTurnGrant grant)
{
    grant.OthersUsedLine = grant.OthersUsedLine || carried_.OthersUsedLine;
    grant.Changes.Add(carried_.Changes);
    carried_ = {};
    return grant;
}

void TAgentClient::ServeEvents()
{
    if (socket_.Valid()) {
        try {
            while (const std::optional<TAgentMessage> message = Receive(0))
                Unasked(*message);
        } catch (const TDeviceError&) {
            // the agent has gone; the next turn says so
        }
    }
    std::vector<TDeviceChanges> changed;
    changed.swap(changed_);
    if (OnChanged)
        for (const TDeviceChanges& changes : changed)
            OnChanged(changes);
}

// ---- the line --------------------------------------------------------------

TFd TAgentClient::Attach(TLineKind kind, const std::string& place, std::string& text)
{
    // The connection closed the line in this turn and opens another (a
    // probe of every port): the line closed goes first.
    if (attached_) {
        Send(Detach{broken_});
        attached_ = holding_ = lineClosed_ = broken_ = false;
    }
    std::optional<TAgentMessage> answer;
    try {
        Connect();
        Send(AgentMessage::Attach{kind, place, opening_.value_or(TDeviceActivity::Opening), Priority});
        answer = Await([](const TAgentMessage& m) {
            return std::holds_alternative<Attached>(m) || std::holds_alternative<AttachFailed>(m);
        });
    } catch (const TDeviceError& e) {
        text = e.what();
        errno = e.Kind == TDeviceErrorKind::LineLost ? ECONNRESET : EIO;
        return TFd();
    }
    if (!answer) {
        attachOwed_ = true;
        text = kAbortedByUser;
        errno = ECANCELED;
        return TFd();
    }
    if (const auto* failed = std::get_if<AttachFailed>(&*answer)) {
        text = failed->Text;
        errno = failed->SystemError != 0 ? failed->SystemError : EIO;
        return TFd();
    }
    TFd line = std::move(lent_);
    attached_ = true;
    holding_ = true;
    wanted_ = false;
    if (!line.Valid()) {
        Send(Detach{false});
        attached_ = holding_ = false;
        text = "The Linkbench agent lent no line for " + place;
        errno = EIO;
        return TFd();
    }
    // A line opened outside any turn (which no caller would end) is not
    // held beyond its lending.
    if (!opening_) {
        Send(AgentMessage::EndTurn{});
        holding_ = false;
    }
    return line;
}

TFd TAgentClient::OpenSerial(const std::string& path)
{
    std::string text;
    return Attach(TLineKind::Serial, path, text);
}

TFd TAgentClient::ConnectTcp(const std::string& host, int port, int /*timeoutMs*/)
{
    std::string text;
    TFd socket = Attach(TLineKind::Tcp, Place(host, port), text);
    if (!socket.Valid())
        throw TError(text.empty() ? "Cannot connect to " + Place(host, port) + ": " + SystemErrorText(errno)
                                  : text);
    return socket;
}

void TAgentClient::Closed(bool broken)
{
    if (std::exchange(agentGone_, false) || !attached_)
        return;
    if (holding_) {
        // Told with the turn's end, which carries what the turn changed.
        lineClosed_ = true;
        broken_ = broken_ || broken;
        return;
    }
    Send(Detach{broken});
    attached_ = false;
}

// ---- the turns ---------------------------------------------------------------

TTurnGrant TAgentClient::BeginTurn(TDeviceActivity activity)
{
    if (agentGone_)
        throw TDeviceError(TDeviceErrorKind::LineLost, kAgentEnded);
    if (!attached_) {
        // The line comes with this turn when the connection opens it.
        Connect();
        opening_ = activity;
        return WithCarried({true, {}});
    }
    if (!grantOwed_)
        Send(AgentMessage::Turn{activity, Priority});
    const std::optional<TAgentMessage> answer =
        Await([](const TAgentMessage& m) { return std::holds_alternative<Granted>(m); });
    if (!answer) {
        grantOwed_ = true;
        throw TCancelled();
    }
    grantOwed_ = false;
    holding_ = true;
    wanted_ = false;
    return WithCarried(std::get<Granted>(*answer).Grant);
}

void TAgentClient::EndTurn(const TDeviceChanges& changes)
{
    opening_.reset();
    if (!holding_)
        return;
    holding_ = wanted_ = false;
    Send(AgentMessage::EndTurn{Sendable(changes), broken_});
    if (lineClosed_) {
        Send(Detach{broken_});
        attached_ = lineClosed_ = broken_ = false;
    }
}

bool TAgentClient::OthersWaiting()
{
    if (!holding_)
        return false;
    try {
        while (const std::optional<TAgentMessage> message = Receive(0))
            Unasked(*message);
    } catch (const TDeviceError&) {
        return true; // the agent has gone: the next turn, refused, says so
    }
    return wanted_;
}

// ---- temporary files ---------------------------------------------------------

void TAgentClient::TempMade(const std::string& path)
{
    if (path.size() <= kMaxText)
        Send(Temp{path});
}

void TAgentClient::TempGone(const std::string& path)
{
    if (path.size() <= kMaxText)
        Send(TempDone{path});
}
