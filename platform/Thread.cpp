/*
 * Lets worker threads run calls on the thread that serves a TSyncQueue, and starts and ends those
 * workers. Call queues a pointer to a record on the worker's own stack and sleeps until the
 * serving thread marks it done, carrying any exception back. One mutex and one condition variable
 * cover both directions, so posting, finishing a call and Wake all notify the same waiters.
 */
#include "platform/Thread.h"

#include <chrono>
#include <exception>

struct TSyncQueue::Pending {
    const std::function<void()>* call;
    std::exception_ptr error;
    bool done = false;
};

void TSyncQueue::Call(const std::function<void()>& call)
{
    Pending pending{&call, nullptr, false};
    std::function<void()> onPosted;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(&pending);
        // Copied so that it runs after the lock is released; a handler that serves the queue
        // directly would otherwise deadlock on mutex_.
        onPosted = onPosted_;
    }
    changed_.notify_all();
    if (onPosted)
        onPosted();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pending.done; });
    if (pending.error)
        std::rethrow_exception(pending.error);
}

bool TSyncQueue::ServePending()
{
    // Only the calls pending now: one posted meanwhile waits for the next
    // serve. So the serving thread is back in its loop between a worker's
    // reports, and a Cancel pressed in one takes effect before the worker's
    // next is served, however slowly this thread runs.
    std::deque<Pending*> now;
    {
        std::lock_guard lock(mutex_);
        now.swap(pending_);
    }
    for (Pending* next : now) {
        try {
            (*next->call)();
        } catch (...) {
            next->error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            // Once done is seen, Call returns and the record on its stack is gone, so next must
            // not be touched after this block.
            next->done = true;
        }
        changed_.notify_all();
    }
    return !now.empty();
}

void TSyncQueue::ServeFor(int timeoutMs)
{
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return !pending_.empty() || woken_; });
        woken_ = false;
    }
    ServePending();
}

void TSyncQueue::Wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

void TSyncQueue::SetOnPosted(std::function<void()> onPosted)
{
    std::lock_guard lock(mutex_);
    onPosted_ = std::move(onPosted);
}

TRunningThread::TRunningThread(std::unique_ptr<TThread> work) : work_(std::move(work))
{
    TSyncQueue& sync = work_->sync_;
    // Counted before the thread starts, so WorkersRunning cannot read 0 while a new worker has yet
    // to begin.
    ++sync.running_;
    try {
        thread_ = std::thread([this] {
            work_->Execute();
            finished_ = true;
            --work_->sync_.running_;
            work_->sync_.Wake();
        });
    } catch (...) {
        --sync.running_;
        throw;
    }
}

TRunningThread::~TRunningThread()
{
    Terminate();
    WaitFor();
}

void TRunningThread::WaitFor(const std::function<void()>& meanwhile)
{
    TSyncQueue& sync = work_->sync_;
    while (!finished_) {
        // The wait is short because another ServeFor on the same queue may consume the Wake;
        // finished_ is then noticed at the next round.
        sync.ServeFor(meanwhile ? 20 : 50);
        if (meanwhile && !finished_)
            meanwhile();
    }
    sync.ServePending();
    if (thread_.joinable())
        thread_.join();
}
