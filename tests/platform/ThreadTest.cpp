#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <atomic>
#include <stdexcept>

namespace {

// A worker that reports through the host thread, the way the transfers do.
class TReportingWorker : public TThread {
public:
    TReportingWorker(TSyncQueue& sync, int reports, std::vector<std::thread::id>& seenOn)
        : TThread(sync), reports_(reports), seenOn_(seenOn)
    {
        Start();
    }
    ~TReportingWorker() override { WaitFor(); }

private:
    void Execute() override
    {
        for (int i = 0; i < reports_ && !Terminated(); ++i)
            Synchronize([this] { seenOn_.push_back(std::this_thread::get_id()); });
    }
    int reports_;
    std::vector<std::thread::id>& seenOn_;
};

} // namespace

TEST(Thread, WaitForServesReportsSoTheLastOneCannotDeadlock)
{
    TSyncQueue sync;
    std::vector<std::thread::id> seenOn;
    TReportingWorker worker(sync, 50, seenOn);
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
    TReportingWorker worker(sync, 1'000'000, seenOn);
    sync.ServeFor(100);
    worker.Terminate();
    worker.WaitFor();
    EXPECT_LT(seenOn.size(), 1'000'000u);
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
