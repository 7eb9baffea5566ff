#pragma once
// Worker threads in the manner the link is written for: a terminate flag as
// the only signal to the worker, and a synchronise call that runs a piece of
// work on the owning (user-interface) thread while the worker waits for it.
//
// The owning thread serves those calls from a TSyncQueue: its event loop (or
// a console loop) calls ServePending, and TRunningThread::WaitFor keeps serving
// while it waits, so a worker's last report can never deadlock the wait.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TSyncQueue {
public:
    // Worker side: runs call on the serving thread and returns when it has run.
    // An exception thrown by call is passed back to the worker.
    void Call(const std::function<void()>& call);

    // Serving side: runs the calls pending now, not those posted while they
    // run (they wait for the next serve); true when any ran.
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
    friend class TRunningThread;
    struct Pending;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending*> pending_;
    std::function<void()> onPosted_;
    bool woken_ = false;
    std::atomic<int> running_{0};
};

// The work of a worker thread: Execute runs on its own thread, watches
// Terminated and reports through Synchronize. A TThread never runs by itself;
// a TStarted owns it and runs it.
class TThread {
public:
    explicit TThread(TSyncQueue& sync) : sync_(sync) { }
    virtual ~TThread() = default;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    bool Terminated() const { return terminated_; }

protected:
    virtual void Execute() = 0;
    void Synchronize(const std::function<void()>& call) { sync_.Call(call); }
    TSyncQueue& SyncQueue() { return sync_; }

private:
    friend class TRunningThread;
    TSyncQueue& sync_;
    std::atomic<bool> terminated_{false};
};

// A thread running one TThread, which it owns. The work is built whole before
// the thread starts, and the thread is stopped and waited for before the work
// is destroyed, so neither end ever meets a half-built or half-gone worker.
class TRunningThread {
public:
    explicit TRunningThread(std::unique_ptr<TThread> work);
    // Asks the work to stop and waits for it (serving synchronised calls
    // meanwhile) before the work goes.
    ~TRunningThread();
    TRunningThread(const TRunningThread&) = delete;
    TRunningThread& operator=(const TRunningThread&) = delete;

    void Terminate() { work_->terminated_ = true; }
    bool Terminated() const { return work_->Terminated(); }
    bool Finished() const { return finished_; }

    // Waits until Execute has returned, serving synchronised calls meanwhile;
    // between them, meanwhile (when given) runs every few milliseconds.
    void WaitFor(const std::function<void()>& meanwhile = nullptr);

protected:
    TThread& Work() const { return *work_; }

private:
    const std::unique_ptr<TThread> work_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// A running Worker, built from args: `TStarted<TYModemTX> sender(sync, ...)`.
// The worker's results are read through -> once WaitFor has returned.
template <typename Worker>
class TStarted : public TRunningThread {
public:
    template <typename... Args>
    explicit TStarted(Args&&... args) : TRunningThread(std::make_unique<Worker>(std::forward<Args>(args)...))
    {
    }

    Worker* operator->() const { return &**this; }
    Worker& operator*() const { return static_cast<Worker&>(Work()); }
};
