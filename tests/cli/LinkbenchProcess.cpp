#include "tests/cli/LinkbenchProcess.h"

#include "platform/Deadline.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Both ends of a new pipe, closed on exec.
void OpenPipe(TFd& read, TFd& write)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    read.Reset(ends[0]);
    write.Reset(ends[1]);
}

// A new pseudo-terminal: read is its master, write its terminal side, both
// closed on exec.
void OpenTerminal(TFd& read, TFd& write)
{
    read.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!read.Valid() || ::grantpt(read.Get()) != 0 || ::unlockpt(read.Get()) != 0)
        throw std::runtime_error("no pseudo-terminal");
    write.Reset(::open(::ptsname(read.Get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!write.Valid())
        throw std::runtime_error("cannot open the pseudo-terminal");
}

} // namespace

std::string TRunResult::LastErrorLine() const
{
    std::string text = err;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const auto cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

TLinkbenchProcess::TLinkbenchProcess(const std::vector<std::string>& args,
                                     const std::vector<std::string>& env, const std::string& workDir,
                                     bool errorsOnTerminal, bool ownGroup)
{
    TFd outWrite, errWrite;
    OpenPipe(out_, outWrite);
    if (errorsOnTerminal)
        OpenTerminal(err_, errWrite);
    else
        OpenPipe(err_, errWrite);

    std::vector<std::string> argStrings{LINKBENCH_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings(env);
    for (char** entry = environ; *entry; ++entry)
        envStrings.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // Ctrl+C and the other signals must reach the child however the test
    // runner was started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              (ownGroup ? POSIX_SPAWN_SETPGROUP : 0));
    const int error = ::posix_spawn(&pid_, LINKBENCH_BINARY, &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error(std::string("cannot start linkbench: ") + std::strerror(error));
}

TLinkbenchProcess::~TLinkbenchProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool TLinkbenchProcess::Pump(int timeoutMs)
{
    pollfd fds[2] = {{out_.Get(), POLLIN, 0}, {err_.Get(), POLLIN, 0}};
    std::string* sinks[2] = {&result_.out, &result_.err};
    int open = 0;
    for (const pollfd& fd : fds)
        open += fd.fd >= 0;
    if (open == 0)
        return false;
    if (::poll(fds, 2, timeoutMs) <= 0)
        return true;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            (i == 0 ? out_ : err_).Reset();
        }
    }
    return true;
}

bool TLinkbenchProcess::WaitForError(const std::string& text, int timeoutMs)
{
    const TDeadline deadline(timeoutMs);
    while (result_.err.find(text) == std::string::npos) {
        if (deadline.Expired() || !Pump(deadline.RemainingPollMs()))
            return false;
    }
    return true;
}

bool TLinkbenchProcess::WaitForOutput(std::size_t count, int timeoutMs)
{
    const TDeadline deadline(timeoutMs);
    while (result_.out.size() < count) {
        if (deadline.Expired() || !Pump(deadline.RemainingPollMs()))
            return false;
    }
    return true;
}

void TLinkbenchProcess::Interrupt()
{
    Signal(SIGINT);
}

void TLinkbenchProcess::Signal(int signal)
{
    ::kill(pid_, signal);
}

void TLinkbenchProcess::SignalGroup(int signal)
{
    if (pid_ > 0)
        ::kill(-pid_, signal);
}

void TLinkbenchProcess::CloseErrors()
{
    err_.Reset();
}

TRunResult TLinkbenchProcess::Wait(int timeoutMs)
{
    const TDeadline deadline(timeoutMs);
    while (!deadline.Expired() && Pump(deadline.RemainingPollMs())) {
    }
    if (out_.Valid() || err_.Valid()) {
        ADD_FAILURE() << "linkbench did not end within " << timeoutMs << " ms; stderr so far:\n"
                      << result_.err;
        ::kill(pid_, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result_;
}

TRunResult RunLinkbench(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& workDir)
{
    return TLinkbenchProcess(args, env, workDir).Wait();
}
