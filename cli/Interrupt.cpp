#include "cli/Interrupt.h"

#include "cli/ConsoleHost.h"

#include <algorithm>
#include <csignal>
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

[[noreturn]] void EndRun()
{
    for (const std::string& path : doomed) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    static const char kText[] = "\nInterrupted\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, kText, sizeof kText - 1);
    ::_exit(1);
}

void Watch(sigset_t set)
{
    for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0)
            continue;
        std::lock_guard lock(mutex);
        if (target && target->Showing())
            target->RequestCancel();
        else
            EndRun(); // exits with the lock held, so nothing is staged meanwhile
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

TTempNameFn RemoveTempOnInterrupt()
{
    auto held = std::make_shared<std::unique_ptr<TRemoveOnInterrupt>>();
    return [held](const std::string& tempName) {
        held->reset();
        if (!tempName.empty())
            *held = std::make_unique<TRemoveOnInterrupt>(tempName);
    };
}
