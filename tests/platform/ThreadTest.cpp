#include "platform/Thread.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A worker that reports through the host thread, the way the transfers do.
class TReportingWorker : public TThread {
public:
    TReportingWorker(TSyncQueue& sync, int reports, std::vector<std::thread::id>& seenOn)
        : TThread(sync), reports_(reports), seenOn_(seenOn)
    {
    }

private:
    void Execute() override
    {
        for (int i = 0; i < reports_ && !Terminated(); ++i)
            Synchronize([this] { seenOn_.push_back(std::this_thread::get_id()); });
    }
    int reports_;
    std::vector<std::thread::id>& seenOn_;
};

// A worker whose work depends on what a class derived from it adds: it must
// never run before the derived part is built.
class TGreeter : public TThread {
public:
    TGreeter(TSyncQueue& sync, std::string& said) : TThread(sync), said_(said) { }

protected:
    virtual std::string Greeting() const { return "half-built"; }

private:
    void Execute() override
    {
        const std::string greeting = Greeting();
        Synchronize([&] { said_ = greeting; });
    }
    std::string& said_;
};

class TPoliteGreeter : public TGreeter {
public:
    TPoliteGreeter(TSyncQueue& sync, std::string& said) : TGreeter(sync, said)
    {
        Sleep(20); // a started thread would be well on its way by now
        greeting_ = "Good morning";
    }

private:
    std::string Greeting() const override { return greeting_; }
    std::string greeting_;
};

// A worker that runs until asked to stop, using its own fields to the end,
// and reports once more on its way out.
class TBusyWorker : public TThread {
public:
    TBusyWorker(TSyncQueue& sync, std::atomic<bool>& running, std::vector<std::string>& events)
        : TThread(sync), running_(running), events_(events)
    {
    }
    ~TBusyWorker() override { events_.push_back("destroyed"); }

private:
    void Execute() override
    {
        while (!Terminated()) {
            samples_.push_back(static_cast<int>(samples_.size()));
            running_ = true;
        }
        Synchronize([this] { events_.push_back("stopped"); });
    }
    std::atomic<bool>& running_;
    std::vector<std::string>& events_;
    std::vector<int> samples_;
};

} // namespace

TEST(Thread, WaitForServesReportsSoTheLastOneCannotDeadlock)
{
    TSyncQueue sync;
    std::vector<std::thread::id> seenOn;
    TStarted<TReportingWorker> worker(sync, 50, seenOn);
    worker.WaitFor(); // nobody else serves the queue
    ASSERT_EQ(seenOn.size(), 50u);
    for (auto id : seenOn)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_TRUE(worker.Finished());
}

TEST(Thread, TerminateIsSeenByTheWorker)
{
    TSyncQueue sync;
    std::vector<std::thread::id> seenOn;
    TStarted<TReportingWorker> worker(sync, 1'000'000, seenOn);
    sync.ServeFor(100);
    worker.Terminate();
    worker.WaitFor();
    EXPECT_LT(seenOn.size(), 1'000'000u);
}

TEST(Thread, RunsOnlyOnceTheWorkerIsBuiltWhole)
{
    TSyncQueue sync;
    std::string said;
    TStarted<TPoliteGreeter> greeter(sync, said);
    greeter.WaitFor();
    EXPECT_EQ(said, "Good morning");
}

TEST(Thread, ARunningWorkerIsStoppedAndWaitedForBeforeItGoes)
{
    TSyncQueue sync;
    std::atomic<bool> running{false};
    std::vector<std::string> events;
    {
        TStarted<TBusyWorker> worker(sync, running, events);
        while (!running)
            std::this_thread::yield();
        // Leaving the scope: its last report is served while it is waited for.
    }
    EXPECT_EQ(events, (std::vector<std::string>{"stopped", "destroyed"}));
    EXPECT_EQ(sync.WorkersRunning(), 0);
}

TEST(SyncQueue, PassesTheCallsExceptionBackToTheWorker)
{
    TSyncQueue sync;
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            sync.Call([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    while (!caught)
        sync.ServeFor(10);
    worker.join();
}

TEST(SyncQueue, OnPostedHookRunsForEachCall)
{
    TSyncQueue sync;
    std::atomic<int> posted{0};
    sync.SetOnPosted([&] { ++posted; });
    int ran = 0;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            sync.Call([&] { ++ran; });
    });
    while (ran < 3)
        sync.ServeFor(10);
    worker.join();
    EXPECT_EQ(posted, 3);
}

// A slow serving thread still gets back to its loop between a worker's
// calls: a call posted while another runs waits for the next serve.
TEST(SyncQueue, AServeRunsOnlyTheCallsPendingWhenItBegan)
{
    TSyncQueue sync;
    std::atomic<int> posted{0};
    sync.SetOnPosted([&] { ++posted; });
    std::atomic<bool> secondRan{false};
    std::thread second;
    std::thread first([&] {
        sync.Call([&] {
            // On the serving thread: the second call is queued before this returns.
            second = std::thread([&] { sync.Call([&] { secondRan = true; }); });
            while (posted < 2)
                std::this_thread::yield();
        });
    });
    while (posted < 1)
        std::this_thread::yield();
    EXPECT_TRUE(sync.ServePending());
    EXPECT_FALSE(secondRan);
    EXPECT_TRUE(sync.ServePending());
    EXPECT_TRUE(secondRan);
    EXPECT_FALSE(sync.ServePending());
    first.join();
    second.join();
}
