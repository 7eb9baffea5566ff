#pragma once
// What the link's workers share: the serial port lent to them for their run,
// and reports that run on the user-interface thread while the worker waits.

#include "link/SerialChannel.h"
#include "platform/Thread.h"

#include <cstdint>
#include <functional>
#include <string>

class TWorkerThread : public TThread {
public:
    TComHandle Port() const { return portHandle_; }

    // Hands one report to the callback on the thread that serves the queue,
    // and waits until it has run there.
    void ReportStatus(const std::string& text, TReportKind kind, std::int64_t position = 0,
                      std::int64_t max = 0, TProgressUnit unit = TProgressUnit::Bytes);
    // ReportStatus as a callback, for ReportBlockProgress.
    TReportFn ReportFn();

    // The error that ended the transfer; empty when it completed. Read it
    // after WaitFor.
    const std::string& Failure() const { return failure_; }

protected:
    TWorkerThread(TSyncQueue& sync, TComHandle portHandle, TReportFn onProgress)
        : TThread(sync), portHandle_(portHandle), onProgress_(std::move(onProgress))
    {
    }

    // Runs a file transfer to its end: a failure is reported (kind 0) and
    // answered with cancelBytes CAN bytes; then finish, if given, does the
    // local work that follows a completed exchange (its failure is reported
    // too, but the device, done already, hears nothing more); the finished
    // report (kind 3) always comes last. True when both returned normally.
    bool RunTransfer(const std::function<void()>& transfer, int cancelBytes,
                     const std::function<void()>& finish = nullptr);

    const TComHandle portHandle_;

private:
    void ReportFailure(const std::string& message);

    TReportFn onProgress_;
    std::string failure_;
};
