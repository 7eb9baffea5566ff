/*
 * Starts a program with posix_spawn, signals it, waits for it and reports how it ended and what it
 * used. The constructor sets pid_, and Reap is the one place that collects the child and clears
 * it; Wait, Kill and the destructor all go through Reap. An object destroyed while its child runs
 * kills the child and waits for its end.
 */
#include "platform/ChildProcess.h"

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Releases the spawn's descriptions on every path.
struct TSpawnSetup {
    TSpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~TSpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

TChildProcess::TChildProcess(const std::vector<std::string>& words, const TChildOptions& options)
{
    if (words.empty())
        throw TError("no program to start");
    // The spawn wants writable char pointers, hence the copy. Pointers are taken only once the
    // strings are all in place, here and for the environment below, since a growing vector would
    // move them.
    std::vector<std::string> args(words);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The caller's entries come before the inherited ones because getenv returns the first match,
    // so they win over a duplicate name.
    std::vector<std::string> envStrings(options.Env);
    for (char** entry = environ; *entry; ++entry)
        envStrings.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    TSpawnSetup setup;
    // The copies made by dup2 stay open across exec, even when the descriptor given is
    // close-on-exec.
    if (options.Stdout >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, options.Stdout, STDOUT_FILENO);
    if (options.Stderr >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, options.Stderr, STDERR_FILENO);
    // The folder changes before the program is executed, so a relative program path with a slash
    // in it is looked up from WorkDir.
    if (!options.WorkDir.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.WorkDir.c_str());
    // Blocked and ignored signals are inherited through exec. The child therefore starts with an
    // empty mask and with these four at their default action, whatever this program has set for
    // itself.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&setup.attributes, &signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&setup.attributes, &signals);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                    (options.OwnGroup ? POSIX_SPAWN_SETPGROUP : 0));
    const auto spawn = options.SearchPath ? ::posix_spawnp : ::posix_spawn;
    // The error comes back as the return value, not in errno.
    const int error = spawn(&pid_, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (error != 0) {
        pid_ = -1;
        throw TError("cannot start " + words[0] + ": " + SystemErrorText(error));
    }
}

TChildProcess::~TChildProcess()
{
    if (Running())
        static_cast<void>(Kill());
}

void TChildProcess::Signal(int signal) const
{
    if (Running())
        ::kill(pid_, signal);
}

void TChildProcess::SignalGroup(int signal) const
{
    // A negative pid addresses a process group: child 1234 is reached as -1234. That group exists
    // only when the child was started with OwnGroup.
    if (Running())
        ::kill(-pid_, signal);
}

std::optional<TChildEnd> TChildProcess::Wait(int timeoutMs)
{
    if (timeoutMs < 0)
        return Reap(true);
    const TDeadline deadline(timeoutMs);
    for (;;) {
        // The child is checked before the deadline, so a timeout of 0 still notices one that has
        // already ended.
        if (auto end = Reap(false))
            return end;
        if (deadline.Expired())
            return std::nullopt;
        Sleep(10);
    }
}

TChildEnd TChildProcess::Kill()
{
    Signal(SIGKILL);
    return Reap(true).value_or(TChildEnd{});
}

std::optional<TChildEnd> TChildProcess::Reap(bool block)
{
    if (!Running())
        return std::nullopt;
    int status = 0;
    rusage usage{};
    pid_t reaped;
    do {
        reaped = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
    } while (reaped < 0 && errno == EINTR);
    // Zero comes only from the non-blocking call and means that the child still runs, so pid_ is
    // kept.
    if (reaped == 0)
        return std::nullopt;
    // Once collected, the pid may be given to another process, so it must not be signalled again.
    pid_ = -1;
    TChildEnd end;
    if (reaped > 0) {
        // A child ended by a signal has no exit code and is reported as -1.
        end.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        end.CpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        end.PeakKiB = usage.ru_maxrss;
        end.MinorFaults = usage.ru_minflt;
    }
    return end;
}

TFd OpenChildOutput(const std::string& path, bool append)
{
    TFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644));
    if (!file.Valid())
        throw TError("cannot write " + path + ": " + SystemErrorText(errno));
    return file;
}
