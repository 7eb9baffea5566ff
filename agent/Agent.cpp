#include "agent/Agent.h"

#include "agent/DeviceLine.h"
#include "app/AgentFolder.h"
#include "app/AgentProtocol.h"
#include "platform/Clock.h"
#include "platform/UnixSocket.h"
#include "platform/Utils.h"
#include "platform/Version.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace AgentMessage;

namespace {

using TClientId = std::uint64_t;

enum class TTurnState { None, Queued, Holding };

// What asked for the turn: the first, Attach, comes with the line.
enum class TAskedBy { Attach, Turn };

struct TClient {
    TClientId Id = 0;
    TFd Socket;
    TPeer Peer;
    std::string Program = "a program";
    bool Welcomed = false;
    // Received, not yet a whole frame.
    std::string Received;
    bool Dead = false;

    // Its line: the place asked for (empty: none), and whether the Attach has
    // been granted.
    std::string Place;
    bool Attached = false;

    TTurnState Turn = TTurnState::None;
    TAskedBy AskedBy = TAskedBy::Turn;
    TDeviceActivity Activity = TDeviceActivity::Opening;
    TTurnPriority Priority = TTurnPriority::Person;
    std::uint64_t Ticket = 0;

    // What happened on the line since its last turn.
    bool OthersUsed = false;
    TDeviceChanges Pending;
    // The last Waiting it was told.
    std::optional<std::pair<std::string, TDeviceActivity>> ToldWaiting;

    std::set<std::string> Temps;

    std::string Name() const { return Program + " (pid " + std::to_string(Peer.Pid) + ")"; }
};

// A person's turn before background work, first come first served within each.
bool ServedBefore(const TClient& a, const TClient& b)
{
    return std::pair(a.Priority, a.Ticket) < std::pair(b.Priority, b.Ticket);
}

struct TLine {
    TLine(TLineKind kind, const std::string& place, const std::string& lockPath, int connectMs)
        : Device(kind, place, lockPath, connectMs)
    {
    }
    TDeviceLine Device;
    TClientId Holder = 0;
    std::string HolderProgram;
    TDeviceActivity HolderActivity = TDeviceActivity::Opening;
    bool WantedSent = false;
};

void Merge(TDeviceChanges& into, const TDeviceChanges& changes)
{
    into.Add(changes);
    // More folders than a frame may name: every listing may be wrong.
    if (into.Folders.size() > kMaxItems) {
        into.Everything = true;
        into.Folders.clear();
    }
}

std::string Cut(std::string text)
{
    if (text.size() > kMaxText)
        text.resize(kMaxText);
    return text;
}

// How long a send to the holder of a turn may wait for room.
constexpr int kHolderSendMs = 2000;

// What a program may leave unread of the changes pushed to it.
constexpr int kChangedBacklog = 16 * 1024;

// The bytes sent to a program that it has not read yet.
int UnreadBytes(const TClient& client)
{
    int unread = 0;
    return ::ioctl(client.Socket.Get(), SIOCOUTQ, &unread) == 0 ? unread : 0;
}

// Removes path when it is a regular file: a temporary file of a program that
// died, never whatever else came to have its name.
void RemoveTemp(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        ::unlink(path.c_str());
}

} // namespace

class TAgent::TServer {
public:
    explicit TServer(TAgentOptions options);
    ~TServer();

    void Run();
    int WakeFd() const { return wake_.Get(); }
    const std::string& SocketPath() const { return socketPath_; }

private:
    void Log(const std::string& text) const
    {
        if (options_.Log)
            options_.Log(text);
    }

    void Accept();
    void Receive(TClient& client);
    void Handle(TClient& client, TAgentMessage message);
    void Send(TClient& client, const TAgentMessage& message, int fd = -1);
    void DropDead();
    void Drop(TClient& client);
    void Misuse(TClient& client, const std::string& what);

    void OnHello(TClient& client, const Hello& m);
    void OnAttach(TClient& client, const Attach& m);
    void OnTurn(TClient& client, const Turn& m);
    void OnEndTurn(TClient& client, const EndTurn& m);
    void OnDetach(TClient& client, bool broken);
    void OnStatus(TClient& client);
    void OnTemp(TClient& client, const std::string& path);

    void Queue(TClient& client, TDeviceActivity activity, TTurnPriority priority, TAskedBy askedBy);
    void GrantNext(TLine& line);
    bool OpenLine(TLine& line);
    void Opened(TLine& line);
    void FailAttaches(TLine& line, const TLineOpenError& error);
    void FailAttach(TClient& client, const TLineOpenError& error);
    void ContinueConnect(const std::string& place);
    void EndTurnOf(TClient& client, TLine& line, const TDeviceChanges& changes, bool broken);
    void LeaveLine(TClient& client);
    void CloseIfUnused(std::string place);
    void TellChanged(TLine& line, TClientId except, const TDeviceChanges& changes);
    void TellWaiting(TLine& line);
    void TellWanted(TLine& line);
    std::vector<TClient*> On(const TLine& line);
    TLine* LineOf(const TClient& client);
    std::vector<std::string> StatusLines();

    TAgentOptions options_;
    std::string socketPath_;
    bool ownSocket_ = false;
    std::string pidPath_;
    TFd lock_;
    TFd listening_;
    TFd wake_;
    std::map<TClientId, std::unique_ptr<TClient>> clients_;
    std::map<std::string, std::unique_ptr<TLine>> lines_;
    TClientId nextId_ = 1;
    std::uint64_t nextTicket_ = 1;
    std::int64_t idleSince_ = 0;
};

TAgent::TServer::TServer(TAgentOptions options) : options_(std::move(options))
{
    const std::string lockPath = AgentLockPath(options_.Folder);
    lock_.Reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock_.Valid())
        throw TError("Cannot open " + lockPath + ": " + SystemErrorText(errno));
    pidPath_ = AgentPidPath(options_.Folder);
    if (::flock(lock_.Get(), LOCK_EX | LOCK_NB) != 0) {
        std::string pid;
        try {
            pid = LoadFileToString(pidPath_);
        } catch (const TError&) {
        }
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
            pid.pop_back();
        throw TAgentRunning("A Linkbench agent runs already" +
                            (pid.empty() ? std::string() : " (pid " + pid + ")"));
    }

    socketPath_ = AgentSocketPath(options_.Folder);
    if (options_.Listening.Valid()) {
        listening_ = std::move(options_.Listening);
        const int flags = ::fcntl(listening_.Get(), F_GETFL);
        ::fcntl(listening_.Get(), F_SETFL, flags | O_NONBLOCK);
        ::fcntl(listening_.Get(), F_SETFD, FD_CLOEXEC);
    } else {
        // The lock is ours: a socket left there is a dead agent's, unless
        // something listens on it (systemd's socket for the agent).
        struct stat status { };
        if (::lstat(socketPath_.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            if (ConnectUnix(socketPath_).Valid())
                throw TAgentRunning("Something listens at " + socketPath_ +
                                    " already (systemd's linkbench-agent.socket?)");
            ::unlink(socketPath_.c_str());
        }
        listening_ = ListenUnix(socketPath_);
        ownSocket_ = true;
    }
    SaveStringToFile(std::to_string(::getpid()) + "\n", pidPath_);
    wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.Valid())
        throw TError("Cannot make the agent's wake-up: " + SystemErrorText(errno));
    idleSince_ = GetTickCount();
}

TAgent::TServer::~TServer()
{
    // A program in its turn goes on to the turn's end on its copy of the
    // line, and then learns the agent has ended.
    for (auto& [place, line] : lines_)
        if (line->Holder != 0)
            line->Device.Release();
    lines_.clear(); // closes them: serial settings restored, sockets shut down
    if (ownSocket_)
        ::unlink(socketPath_.c_str());
    ::unlink(pidPath_.c_str());
    lock_.Reset();
    // Last: a program that sees its connection close (--stop waits for
    // that) finds the agent gone, so the next one may start at once.
    clients_.clear();
}

void TAgent::TServer::Run()
{
    Log("listening on " + socketPath_);
    for (;;) {
        std::vector<pollfd> polled = {{wake_.Get(), POLLIN, 0}, {listening_.Get(), POLLIN, 0}};
        std::vector<TClientId> ids;
        for (const auto& [id, client] : clients_) {
            polled.push_back({client->Socket.Get(), POLLIN, 0});
            ids.push_back(id);
        }
        // A line falling quiet after a program that died in its turn: what
        // came is dropped, and the line is looked at again when it is due.
        int timeoutMs = -1;
        std::vector<std::string> quiet;
        for (auto& [place, line] : lines_) {
            if (!line->Device.Draining())
                continue;
            if (const std::optional<int> due = line->Device.Drain()) {
                polled.push_back({line->Device.DrainDescriptor(), POLLIN, 0});
                timeoutMs = timeoutMs < 0 ? *due : std::min(timeoutMs, *due);
            } else {
                quiet.push_back(place);
            }
        }
        if (!quiet.empty()) {
            for (const std::string& place : quiet) {
                Log(place + " is quiet again");
                GrantNext(*lines_.at(place));
                CloseIfUnused(place);
            }
            DropDead();
            continue;
        }
        // A connect under way: the host's name found, or the connect's answer.
        std::vector<std::string> connecting;
        for (auto& [place, line] : lines_)
            if (line->Device.Connecting()) {
                polled.push_back({line->Device.ConnectDescriptor(), line->Device.ConnectEvents(), 0});
                const int due = line->Device.ConnectDueMs();
                timeoutMs = timeoutMs < 0 ? due : std::min(timeoutMs, due);
                connecting.push_back(place);
            }
        const bool idleEnds = options_.IdleSeconds > 0 && clients_.empty();
        if (idleEnds) {
            const std::int64_t left = idleSince_ + std::int64_t(options_.IdleSeconds) * 1000 - GetTickCount();
            if (left <= 0) {
                Log("no program has used the agent for " + std::to_string(options_.IdleSeconds) +
                    " s: ending");
                return;
            }
            timeoutMs = timeoutMs < 0 ? int(left) : std::min<std::int64_t>(timeoutMs, left);
        }

        if (::poll(polled.data(), polled.size(), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            throw TError("The agent cannot wait: " + SystemErrorText(errno));
        }
        if (polled[0].revents) {
            Log("stopping");
            return;
        }
        if (polled[1].revents) {
            try {
                Accept();
            } catch (const TError& e) {
                Log(e.what());
            }
        }
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (polled[2 + i].revents)
                if (const auto found = clients_.find(ids[i]); found != clients_.end() && !found->second->Dead)
                    Receive(*found->second);
        DropDead();
        for (const std::string& place : connecting)
            ContinueConnect(place);
        DropDead();
    }
}

void TAgent::TServer::Accept()
{
    for (;;) {
        TFd socket = AcceptUnix(listening_.Get());
        if (!socket.Valid())
            return;
        // Every send to a program is bounded (Send): one that reads nothing
        // never holds the loop.
        ::fcntl(socket.Get(), F_SETFL, ::fcntl(socket.Get(), F_GETFL) | O_NONBLOCK);
        const TPeer peer = PeerOf(socket.Get());
        if (peer.Uid != ::geteuid()) {
            // Nothing of it is read: another user has no business here.
            Log("refused a program of user " + std::to_string(peer.Uid) + " (pid " +
                std::to_string(peer.Pid) + ")");
            try {
                SendWithFd(socket.Get(), EncodeFrame(Refused{"The Linkbench agent serves its own user only"}),
                           -1, 0);
            } catch (const TError&) {
            }
            continue;
        }
        auto client = std::make_unique<TClient>();
        client->Id = nextId_++;
        client->Socket = std::move(socket);
        client->Peer = peer;
        clients_.emplace(client->Id, std::move(client));
    }
}

void TAgent::TServer::Receive(TClient& client)
{
    char buffer[16384];
    TFd passed; // programs pass the agent no descriptors; one that comes is closed
    long got = 0;
    try {
        got = ReceiveWithFd(client.Socket.Get(), buffer, sizeof(buffer), 0, passed);
    } catch (const TError& e) {
        Log(client.Name() + ": " + e.what());
        client.Dead = true;
        return;
    }
    if (got < 0)
        return;
    if (got == 0) {
        client.Dead = true;
        return;
    }
    client.Received.append(buffer, static_cast<std::size_t>(got));
    try {
        while (!client.Dead)
            if (std::optional<TAgentMessage> message = TakeFrame(client.Received))
                Handle(client, std::move(*message));
            else
                break;
    } catch (const TError& e) {
        // A malformed frame, or whatever else went wrong serving one program,
        // ends its connection, not the agent.
        Log(client.Name() + ": " + e.what() + "; connection closed");
        client.Dead = true;
    }
}

void TAgent::TServer::Send(TClient& client, const TAgentMessage& message, int fd)
{
    if (client.Dead)
        return;
    // A program that has stopped reading (suspended, hung) while others go
    // on must not stop the agent in a send: once its socket is full it is
    // let go. The holder of a turn, which is sent one message a turn and may
    // still be using the line, is given a moment.
    const int waitMs = client.Turn == TTurnState::Holding ? kHolderSendMs : 0;
    try {
        SendWithFd(client.Socket.Get(), EncodeFrame(message), fd, waitMs);
    } catch (const TError&) {
        pollfd room{client.Socket.Get(), POLLOUT, 0};
        if (::poll(&room, 1, 0) == 0)
            Log(client.Name() + " does not read what the agent says; connection closed");
        client.Dead = true; // dropped once this round is done
    }
}

void TAgent::TServer::Misuse(TClient& client, const std::string& what)
{
    Log(client.Name() + ": " + what + "; connection closed");
    client.Dead = true;
}

void TAgent::TServer::Handle(TClient& client, TAgentMessage message)
{
    if (!client.Welcomed && !std::holds_alternative<Hello>(message))
        return Misuse(client, "a message before Hello");
    std::visit(
        [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Hello>)
                OnHello(client, m);
            else if constexpr (std::is_same_v<T, Attach>)
                OnAttach(client, m);
            else if constexpr (std::is_same_v<T, AgentMessage::Turn>)
                OnTurn(client, m);
            else if constexpr (std::is_same_v<T, EndTurn>)
                OnEndTurn(client, m);
            else if constexpr (std::is_same_v<T, Temp>)
                OnTemp(client, m.Path);
            else if constexpr (std::is_same_v<T, TempDone>)
                client.Temps.erase(m.Path);
            else if constexpr (std::is_same_v<T, Detach>)
                OnDetach(client, m.Broken);
            else if constexpr (std::is_same_v<T, Status>)
                OnStatus(client);
            else
                Misuse(client, "a message only the agent sends");
        },
        message);
}

void TAgent::TServer::OnHello(TClient& client, const Hello& m)
{
    if (client.Welcomed)
        return Misuse(client, "a second Hello");
    client.Program = m.Program.empty() ? "a program" : m.Program;
    if (m.Version != kAgentProtocolVersion) {
        Log("refused " + client.Name() + ": protocol " + std::to_string(m.Version));
        Send(client,
             Refused{"The running Linkbench agent speaks protocol " + std::to_string(kAgentProtocolVersion) +
                     ", this program " + std::to_string(m.Version) +
                     ": stop it with `linkbench agent --stop` and try again"});
        client.Dead = true;
        return;
    }
    client.Welcomed = true;
    Send(client, Welcome{LinkbenchVersion::kText});
}

TLine* TAgent::TServer::LineOf(const TClient& client)
{
    if (client.Place.empty())
        return nullptr;
    const auto found = lines_.find(client.Place);
    return found == lines_.end() ? nullptr : found->second.get();
}

std::vector<TClient*> TAgent::TServer::On(const TLine& line)
{
    std::vector<TClient*> on;
    for (auto& [id, client] : clients_)
        if (client->Place == line.Device.Place())
            on.push_back(client.get());
    return on;
}

void TAgent::TServer::OnAttach(TClient& client, const Attach& m)
{
    std::string place;
    try {
        place = LinePlace(m.Kind, m.Place);
    } catch (const TError& e) {
        Send(client, AttachFailed{EINVAL, Cut(e.what())});
        return;
    }
    if (!client.Place.empty())
        OnDetach(client, false);
    auto found = lines_.find(place);
    if (found == lines_.end())
        found =
            lines_
                .emplace(place, std::make_unique<TLine>(m.Kind, place, LineLockPath(options_.Folder, place),
                                                        options_.ConnectMs))
                .first;
    else if (found->second->Device.Kind() != m.Kind) {
        Send(client, AttachFailed{EINVAL, Cut(place + " is open as another kind of line")});
        return;
    }
    client.Place = place;
    client.Attached = false;
    client.Pending = {};
    Queue(client, m.Activity, m.Priority, TAskedBy::Attach);
}

void TAgent::TServer::OnTurn(TClient& client, const AgentMessage::Turn& m)
{
    if (!client.Attached)
        return Misuse(client, "a turn asked for before the line was attached");
    if (client.Turn != TTurnState::None)
        return Misuse(client, "a turn asked for while one is held or asked for");
    Queue(client, m.Activity, m.Priority, TAskedBy::Turn);
}

void TAgent::TServer::Queue(TClient& client, TDeviceActivity activity, TTurnPriority priority,
                            TAskedBy askedBy)
{
    client.Turn = TTurnState::Queued;
    client.AskedBy = askedBy;
    client.Activity = activity;
    client.Priority = priority;
    client.Ticket = nextTicket_++;
    client.ToldWaiting.reset();
    const std::string place = client.Place;
    TLine& line = *LineOf(client);
    GrantNext(line);
    if (client.Turn == TTurnState::Queued) {
        TellWaiting(line);
        TellWanted(line);
    }
    CloseIfUnused(place); // an Attach that failed leaves no line behind
}

void TAgent::TServer::GrantNext(TLine& line)
{
    while (line.Holder == 0 && !line.Device.Draining() && !line.Device.Connecting()) {
        TClient* next = nullptr;
        for (TClient* client : On(line))
            if (client->Turn == TTurnState::Queued && !client->Dead &&
                (!next || ServedBefore(*client, *next)))
                next = client;
        if (!next)
            return;
        TTurnGrant grant;
        grant.OthersUsedLine = next->OthersUsed;
        TFd lent;
        if (next->AskedBy == TAskedBy::Attach) {
            if (!line.Device.Live() && !OpenLine(line)) {
                if (line.Device.Connecting())
                    return; // granted once the connect is done
                continue;   // the Attaches were told why; a Turn may be next
            }
            try {
                lent = line.Device.Lend();
            } catch (const TLineOpenError& e) {
                FailAttach(*next, e);
                continue;
            }
            grant.OthersUsedLine = true;
        }
        grant.Changes = std::move(next->Pending);
        next->Pending = {};
        next->OthersUsed = false;
        next->Turn = TTurnState::Holding;
        next->ToldWaiting.reset();
        for (TClient* client : On(line))
            if (client != next)
                client->OthersUsed = true;
        line.Holder = next->Id;
        line.HolderProgram = next->Program;
        line.HolderActivity = next->Activity;
        line.WantedSent = false;
        if (next->AskedBy == TAskedBy::Attach) {
            next->Attached = true;
            Send(*next, Attached{grant}, lent.Get());
        } else {
            Send(*next, Granted{grant});
        }
        TellWaiting(line);
        TellWanted(line);
    }
}

// A serial port opens at once; a connect to an address is begun here and
// taken on by the loop, which serves the others meanwhile. True once open.
bool TAgent::TServer::OpenLine(TLine& line)
{
    try {
        line.Device.BeginOpen();
        if (line.Device.Connecting() && !line.Device.ContinueConnect()) {
            Log("connecting to " + line.Device.Place());
            return false;
        }
    } catch (const TLineOpenError& e) {
        FailAttaches(line, e);
        return false;
    }
    Opened(line);
    return true;
}

void TAgent::TServer::Opened(TLine& line)
{
    Log("opened " + line.Device.Place());
    // A new line: where the device's folder is, nobody knows.
    for (TClient* client : On(line))
        client->OthersUsed = true;
}

// Every program waiting to attach to the line asked for the same: each is
// told why it cannot be opened, at once.
void TAgent::TServer::FailAttaches(TLine& line, const TLineOpenError& error)
{
    for (TClient* client : On(line))
        if (client->Turn == TTurnState::Queued && client->AskedBy == TAskedBy::Attach && !client->Dead)
            FailAttach(*client, error);
}

void TAgent::TServer::FailAttach(TClient& client, const TLineOpenError& error)
{
    Log(client.Name() + ": " + error.what());
    Send(client, AttachFailed{error.SystemError, Cut(error.what())});
    client.Turn = TTurnState::None;
    client.Place.clear();
}

void TAgent::TServer::ContinueConnect(const std::string& place)
{
    const auto found = lines_.find(place);
    if (found == lines_.end() || !found->second->Device.Connecting())
        return;
    TLine& line = *found->second;
    try {
        if (!line.Device.ContinueConnect())
            return;
        Opened(line);
    } catch (const TLineOpenError& e) {
        FailAttaches(line, e);
    }
    GrantNext(line);
    CloseIfUnused(place);
}

void TAgent::TServer::TellWaiting(TLine& line)
{
    if (line.Holder == 0 && !line.Device.Draining())
        return;
    const std::pair<std::string, TDeviceActivity> now{line.HolderProgram, line.HolderActivity};
    for (TClient* client : On(line))
        if (client->Turn == TTurnState::Queued && client->ToldWaiting != now) {
            client->ToldWaiting = now;
            Send(*client, Waiting{Cut(now.first), now.second});
        }
}

void TAgent::TServer::TellWanted(TLine& line)
{
    if (line.Holder == 0 || line.WantedSent)
        return;
    for (TClient* client : On(line))
        if (client->Turn == TTurnState::Queued) {
            line.WantedSent = true;
            Send(*clients_.at(line.Holder), Wanted{});
            return;
        }
}

void TAgent::TServer::TellChanged(TLine& line, TClientId except, const TDeviceChanges& changes)
{
    if (changes.Empty())
        return;
    for (TClient* client : On(line))
        if (client->Id != except) {
            Merge(client->Pending, changes);
            // The next grant tells it all the same, so a program that has
            // not read what it was told already is not told more.
            if (client->Attached && UnreadBytes(*client) < kChangedBacklog)
                Send(*client, Changed{changes});
        }
}

void TAgent::TServer::OnEndTurn(TClient& client, const EndTurn& m)
{
    TLine* line = LineOf(client);
    if (!line || client.Turn != TTurnState::Holding)
        return; // a turn that ended already: nothing to do
    EndTurnOf(client, *line, m.Changes, m.Broken);
}

void TAgent::TServer::EndTurnOf(TClient& client, TLine& line, const TDeviceChanges& changes, bool broken)
{
    client.Turn = TTurnState::None;
    line.Holder = 0;
    TellChanged(line, client.Id, changes);
    if (broken && line.Device.Kind() == TLineKind::Tcp) {
        Log(client.Name() + " found " + line.Device.Place() + " out of step: closed");
        line.Device.Close();
    }
    GrantNext(line);
}

void TAgent::TServer::OnDetach(TClient& client, bool broken)
{
    TLine* line = LineOf(client);
    if (!line) {
        client.Place.clear();
        return;
    }
    if (client.Turn == TTurnState::Holding)
        EndTurnOf(client, *line, {}, broken);
    LeaveLine(client);
}

void TAgent::TServer::LeaveLine(TClient& client)
{
    const std::string place = client.Place;
    client.Place.clear();
    client.Attached = false;
    client.Turn = TTurnState::None;
    client.Pending = {};
    client.OthersUsed = false;
    CloseIfUnused(place);
}

void TAgent::TServer::CloseIfUnused(std::string place)
{
    const auto found = lines_.find(place);
    if (found == lines_.end() || found->second->Device.Draining() || !On(*found->second).empty())
        return;
    if (found->second->Device.Live())
        Log("closed " + place);
    lines_.erase(found);
}

void TAgent::TServer::DropDead()
{
    bool dropped = false;
    for (bool any = true; any;) {
        any = false;
        for (auto& [id, client] : clients_)
            if (client->Dead) {
                const TClientId dead = id;
                Drop(*client);
                clients_.erase(dead);
                any = dropped = true;
                break;
            }
    }
    // The idle time counts from the last program's going.
    if (dropped && clients_.empty())
        idleSince_ = GetTickCount();
}

void TAgent::TServer::Drop(TClient& client)
{
    for (const std::string& path : client.Temps)
        RemoveTemp(path);
    client.Temps.clear();
    TLine* line = LineOf(client);
    if (line && client.Turn == TTurnState::Holding) {
        Log(client.Name() + " ended in its turn on " + line->Device.Place());
        client.Turn = TTurnState::None;
        line->Holder = 0;
        TDeviceChanges everything;
        everything.Everything = true;
        TellChanged(*line, client.Id, everything);
        // Whatever it left the device doing is stopped before anyone else
        // gets the line.
        if (!line->Device.CleanUp(options_.QuietMs, options_.DrainLimitMs))
            Log("closed " + line->Device.Place() + "; the next program to attach opens it again");
        for (TClient* other : On(*line))
            other->OthersUsed = true;
        // The dead one no longer counts as waiting or attached.
        client.Place.clear();
        GrantNext(*line);
        CloseIfUnused(line->Device.Place());
    } else if (line) {
        LeaveLine(client);
    }
    client.Socket.Reset();
}

void TAgent::TServer::OnTemp(TClient& client, const std::string& path)
{
    if (client.Temps.size() >= kMaxItems)
        return Misuse(client, "too many temporary files at once");
    // Removed later by that exact path: a relative one would mean the
    // agent's folder, not the program's.
    if (path.empty() || path[0] != '/')
        return Log(client.Name() + ": a temporary file without a whole path is not looked after");
    client.Temps.insert(path);
}

void TAgent::TServer::OnStatus(TClient& client)
{
    Send(client, StatusReply{StatusLines()});
}

// One line a device line, for a person: who has the turn and what the
// device does for it, who waits (first to be served first), who else is
// attached.
std::vector<std::string> TAgent::TServer::StatusLines()
{
    std::vector<std::string> lines;
    for (auto& [place, line] : lines_) {
        std::string text = place + (line->Device.Kind() == TLineKind::Serial ? " (serial)" : " (TCP/IP)");
        std::vector<TClient*> waiting;
        std::string idle;
        for (TClient* client : On(*line))
            if (client->Turn == TTurnState::Queued)
                waiting.push_back(client);
            else if (client->Attached && client->Id != line->Holder)
                idle += (idle.empty() ? "" : ", ") + client->Name();
        std::sort(waiting.begin(), waiting.end(),
                  [](const TClient* a, const TClient* b) { return ServedBefore(*a, *b); });
        if (line->Holder != 0)
            text += ": the device is " + ActivityText(line->HolderActivity) + " for " +
                    clients_.at(line->Holder)->Name();
        else if (line->Device.Draining())
            text += ": falling quiet after a program that ended in its turn";
        else if (line->Device.Connecting())
            text += ": connecting to the device";
        else
            text += ": free";
        for (std::size_t i = 0; i < waiting.size(); ++i)
            text += (i == 0 ? "; waiting: " : ", ") + waiting[i]->Name() + " for " +
                    ActivityText(waiting[i]->Activity) +
                    (waiting[i]->Priority == TTurnPriority::Background ? " (background)" : "");
        if (!idle.empty())
            text += "; also attached: " + idle;
        lines.push_back(Cut(text));
        if (lines.size() == kMaxItems)
            break;
    }
    return lines;
}

TAgent::TAgent(TAgentOptions options) : server_(std::make_unique<TServer>(std::move(options)))
{
    wake_ = server_->WakeFd();
}

TAgent::~TAgent() = default;

void TAgent::Run()
{
    server_->Run();
}

void TAgent::Stop() noexcept
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof(one));
}

const std::string& TAgent::SocketPath() const
{
    return server_->SocketPath();
}
