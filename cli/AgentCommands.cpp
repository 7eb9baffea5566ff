// agent: the user's agent, which owns the device lines the user's programs
// share (agent/).

#include "cli/Commands.h"

#include "agent/Agent.h"
#include "agent/SocketActivation.h"
#include "app/AgentFolder.h"
#include "app/AgentProtocol.h"
#include "app/SafeLine.h"
#include "cli/Failure.h"
#include "platform/Deadline.h"
#include "platform/UnixSocket.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr int kAnswerMs = 5000;
constexpr int kStopMs = 10000;

const char* const kRunningHint =
    "'linkbench agent --status' shows what it serves; 'linkbench agent --stop' ends it";
const char* const kOutOfTurn = "The Linkbench agent answered out of turn";

// Where the agent's log lines go: a terminal's, or the system log once it
// has detached.
enum class TAgentLog { Stderr, Syslog };

TAgent* runningAgent = nullptr;

void StopOnSignal(int)
{
    if (runningAgent)
        runningAgent->Stop();
}

void CatchStopSignals()
{
    struct sigaction action { };
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGHUP, SIG_IGN);
    // A program that starts the agent may have these blocked (the command
    // line takes its signals on a thread of its own), and a started program
    // inherits that.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

TAgentOptions OptionsOf(const TRequest& request, TAgentLog log)
{
    TAgentOptions options;
    options.Folder = AgentFolder();
    options.Listening = ListeningSocketFromSystemd();
    options.IdleSeconds = request.IdleSeconds;
    if (log == TAgentLog::Syslog)
        options.Log = [](const std::string& line) { ::syslog(LOG_NOTICE, "%s", SafeLine(line).c_str()); };
    else
        options.Log = [](const std::string& line) {
            std::cerr << "linkbench agent: " << SafeLine(line) << std::endl;
        };
    return options;
}

int Serve(TAgent& agent)
{
    runningAgent = &agent;
    CatchStopSignals();
    agent.Run();
    runningAgent = nullptr;
    return 0;
}

int RunInForeground(const TRequest& request)
{
    TAgent agent(OptionsOf(request, TAgentLog::Stderr));
    return Serve(agent);
}

// Detaches: the child starts the agent and says through a pipe whether it
// listens ("" when it does, else the failure's kind and text), so this
// returns once programs can connect.
int RunInBackground(const TRequest& request)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw TError("Cannot start the agent: " + std::string(std::strerror(errno)));
    TFd reader(ends[0]);
    TFd writer(ends[1]);
    const pid_t child = ::fork();
    if (child < 0)
        throw TError("Cannot start the agent: " + std::string(std::strerror(errno)));
    if (child == 0) {
        reader.Reset();
        ::setsid();
        if (::chdir("/") != 0) {
        }
        ::openlog("linkbench-agent", LOG_PID, LOG_USER);
        std::optional<TAgent> agent;
        std::string said;
        try {
            agent.emplace(OptionsOf(request, TAgentLog::Syslog));
        } catch (const TAgentRunning& e) {
            said = std::string("R") + e.what();
        } catch (const std::exception& e) {
            said = std::string("E") + e.what();
        }
        if (!said.empty() && ::write(writer.Get(), said.data(), said.size()) < 0) {
        }
        writer.Reset();
        if (!agent)
            _exit(1);
        const TFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
        for (int fd = 0; fd <= 2; ++fd)
            ::dup2(null.Get(), fd);
        int status = 0;
        try {
            status = Serve(*agent);
        } catch (const std::exception& e) {
            ::syslog(LOG_ERR, "%s", SafeLine(e.what()).c_str());
            status = 1;
        }
        agent.reset(); // its lines closed, its socket and pid file removed
        _exit(status);
    }
    writer.Reset();
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(reader.Get(), buffer, sizeof(buffer))) != 0;)
        if (got > 0)
            said.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    if (said.empty())
        return 0;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (said[0] == 'R')
        throw TDeviceError(TDeviceErrorKind::Other, said.substr(1), kRunningHint);
    throw TError(said.substr(1));
}

// A connection to the running agent, or nothing when none runs.
std::optional<TFd> ConnectToAgent()
{
    TFd socket = ConnectUnix(AgentSocketPath(AgentFolder()));
    if (!socket.Valid())
        return std::nullopt;
    return socket;
}

// The agent's next message, waiting at most kAnswerMs.
TAgentMessage Answer(int socket, std::string& buffer)
{
    const TDeadline deadline(kAnswerMs);
    for (;;) {
        if (std::optional<TAgentMessage> message = TakeFrame(buffer))
            return std::move(*message);
        char bytes[4096];
        TFd passed;
        const long got = ReceiveWithFd(socket, bytes, sizeof(bytes), deadline.RemainingPollMs(), passed);
        if (got < 0)
            throw TError("The Linkbench agent does not answer");
        if (got == 0)
            throw TError("The Linkbench agent closed the connection");
        buffer.append(bytes, static_cast<std::size_t>(got));
    }
}

int ShowStatus()
{
    const std::optional<TFd> socket = ConnectToAgent();
    if (!socket)
        throw TDeviceError(TDeviceErrorKind::Other, "no Linkbench agent runs",
                           "'linkbench agent' starts one; any command that needs it starts it too");
    std::string buffer;
    SendWithFd(socket->Get(),
               EncodeFrame(AgentMessage::Hello{kAgentProtocolVersion, "linkbench agent --status"}));
    const TAgentMessage hello = Answer(socket->Get(), buffer);
    if (const auto* refused = std::get_if<AgentMessage::Refused>(&hello))
        throw TError(refused->Text);
    const auto* welcome = std::get_if<AgentMessage::Welcome>(&hello);
    if (!welcome)
        throw TError(kOutOfTurn);
    SendWithFd(socket->Get(), EncodeFrame(AgentMessage::Status{}));
    const TAgentMessage reply = Answer(socket->Get(), buffer);
    const auto* status = std::get_if<AgentMessage::StatusReply>(&reply);
    if (!status)
        throw TError(kOutOfTurn);
    std::cout << "agent: pid " << PeerOf(socket->Get()).Pid << ", version " << SafeLine(welcome->AgentVersion)
              << ", socket " << SafeLine(AgentSocketPath(AgentFolder())) << '\n';
    if (status->Lines.empty())
        std::cout << "no device line open\n";
    for (const std::string& line : status->Lines)
        std::cout << SafeLine(line) << '\n';
    return 0;
}

int StopAgent()
{
    const std::optional<TFd> socket = ConnectToAgent();
    if (!socket)
        return 0; // none runs: what was asked for holds
    const TPeer agent = PeerOf(socket->Get());
    if (agent.Uid != ::geteuid())
        throw TError("The Linkbench agent's socket is held by another user's program");
    if (::kill(agent.Pid, SIGTERM) != 0)
        throw TError("Cannot stop the Linkbench agent (pid " + std::to_string(agent.Pid) +
                     "): " + std::strerror(errno));
    // The agent closes every connection once it has closed its lines and
    // removed its socket.
    char byte = 0;
    TFd passed;
    for (const TDeadline deadline(kStopMs); !deadline.Expired();)
        if (ReceiveWithFd(socket->Get(), &byte, 1, deadline.RemainingPollMs(), passed) == 0)
            return 0;
    throw TError("The Linkbench agent (pid " + std::to_string(agent.Pid) + ") did not end within " +
                 std::to_string(kStopMs / 1000) + " s");
}

} // namespace

int RunAgentCommand(const TRequest& request)
{
    try {
        if (request.AgentStatus)
            return ShowStatus();
        if (request.AgentStop)
            return StopAgent();
        return request.Foreground ? RunInForeground(request) : RunInBackground(request);
    } catch (const TAgentRunning& e) {
        PrintFailure(std::cerr, TDeviceError(TDeviceErrorKind::Other, e.what(), kRunningHint));
        return 1;
    } catch (const std::exception& e) {
        PrintFailure(std::cerr, e);
        return 1;
    }
}
