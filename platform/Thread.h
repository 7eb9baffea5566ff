#pragma once
// Worker threads in the manner the link is written for: a terminate flag as
// the only signal to the worker, and a synchronise call that runs a piece of
// work on the owning (user-interface) thread while the worker waits for it.
//
// The owning thread serves those calls from a TSyncQueue: its event loop (or
// a console loop) calls ServePending, and TThread::WaitFor keeps serving while
// it waits, so a worker's last report can never deadlock the wait.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TSyncQueue {
public:
    // Worker side: runs call on the serving thread and returns when it has run.
    // An exception thrown by call is passed back to the worker.
    void Call(const std::function<void()>& call);

    // Serving side: runs every pending call; true when any ran.
    bool ServePending();
    // Serving side: waits up to timeoutMs for a call or a Wake, then serves.
    void ServeFor(int timeoutMs);
    // Ends a ServeFor wait early (for instance when a worker has finished).
    void Wake();

    // Run on the posting thread each time a call is queued: a GUI host uses it
    // to wake its event loop, which then calls ServePending.
    void SetOnPosted(std::function<void()> onPosted);

    // Workers whose Execute has not returned yet. A host with nobody to close
    // its progress dialog stops waiting when this falls to 0.
    int WorkersRunning() const { return running_; }

private:
    friend class TThread;
    struct Pending;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending*> pending_;
    std::function<void()> onPosted_;
    bool woken_ = false;
    std::atomic<int> running_{0};
};

class TThread {
public:
    explicit TThread(TSyncQueue& sync) : sync_(sync) {}
    // The owner waits for the thread before freeing it; as a last resort the
    // destructor asks it to stop and waits.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }

    // Waits until Execute has returned, serving synchronised calls meanwhile.
    void WaitFor();

protected:
    // Derived classes call Start at the end of their constructor.
    void Start();
    virtual void Execute() = 0;
    void Synchronize(const std::function<void()>& call) { sync_.Call(call); }
    TSyncQueue& SyncQueue() { return sync_; }

private:
    TSyncQueue& sync_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};
