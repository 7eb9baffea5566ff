#include "cli/Interrupt.h"

#include "cli/ConsoleHost.h"
#include "platform/CommitPoint.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::mutex mutex;
TConsoleHost* target = nullptr;
std::vector<std::string> doomed;
std::atomic<int> caught{0};

[[noreturn]] void EndRun(int signal)
{
    for (const std::string& path : doomed) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // The run's other threads may still be writing their lines: from here
    // on theirs go nowhere, so this one is the run's last.
    const int err = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); err >= 0 && null >= 0)
        ::dup2(null, STDERR_FILENO);
    static const char kText[] = "\nlinkbench: interrupted\n";
    [[maybe_unused]] auto written = ::write(err >= 0 ? err : STDERR_FILENO, kText, sizeof kText - 1);
    ::_exit(InterruptStatus(signal));
}

void Watch(sigset_t set)
{
    for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0)
            continue;
        // Taken first: an interrupt just before a received file takes its
        // target's place waits until it has, and a run whose one file is in
        // place has done its work and ends as a success. A job of several
        // files is not done by one file in place.
        const TCommitHold commits;
        std::lock_guard lock(mutex);
        const bool job = target && target->InJob();
        if (!job && commits.FileInPlace())
            continue;
        caught = signal;
        if (target && target->Showing())
            target->RequestCancel(); // the job too: no further file starts
        else
            EndRun(signal); // exits with the lock held, so nothing is staged meanwhile
    }
}

} // namespace

TInterruptCatcher::TInterruptCatcher(TConsoleHost& host)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    {
        std::lock_guard lock(mutex);
        target = &host;
    }
    static std::once_flag started;
    std::call_once(started, [set] { std::thread(Watch, set).detach(); });
}

TInterruptCatcher::~TInterruptCatcher()
{
    std::lock_guard lock(mutex);
    target = nullptr;
}

TRemoveOnInterrupt::TRemoveOnInterrupt(std::string path) : path_(std::move(path))
{
    std::lock_guard lock(mutex);
    doomed.push_back(path_);
}

TRemoveOnInterrupt::~TRemoveOnInterrupt()
{
    std::lock_guard lock(mutex);
    doomed.erase(std::find(doomed.begin(), doomed.end(), path_));
}

int InterruptSignal()
{
    return caught;
}

int InterruptStatus(int signal)
{
    // As the shell reports a program the signal killed: 130 for Ctrl+C,
    // 143 for SIGTERM, 129 for a closed terminal.
    return 128 + signal;
}

TTempNameFn RemoveTempOnInterrupt()
{
    auto held = std::make_shared<std::unique_ptr<TRemoveOnInterrupt>>();
    return [held](const std::string& tempName) {
        held->reset();
        if (!tempName.empty())
            *held = std::make_unique<TRemoveOnInterrupt>(tempName);
    };
}
