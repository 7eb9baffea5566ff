/*
 * Carries a transfer from its start to its last report on the worker's own thread. RunTransfer
 * catches what the transfer or its finishing step throws and passes the text to ReportFailure,
 * which keeps it for the owner and reports it. ReportStatus waits for each report to run, so a
 * slow callback holds the transfer back.
 */
#include "link/WorkerThread.h"

void TWorkerThread::ReportStatus(const std::string& text, TReportKind kind, std::int64_t position,
                                 std::int64_t max, TProgressUnit unit)
{
    if (onProgress_)
        Synchronize([&] { onProgress_(text, kind, position, max, unit); });
}

TReportFn TWorkerThread::ReportFn()
{
    return [this](const std::string& text, TReportKind kind, std::int64_t position, std::int64_t max,
                  TProgressUnit unit) { ReportStatus(text, kind, position, max, unit); };
}

bool TWorkerThread::RunTransfer(const std::function<void()>& transfer, int cancelBytes,
                                const std::function<void()>& finish)
{
    bool success = false;
    try {
        transfer();
        success = true;
    } catch (const std::exception& e) {
        ReportFailure(e.what());
        try {
            // The TCP workers pass 0, having no serial port to write to.
            if (cancelBytes > 0)
                WriteCom(portHandle_, std::string(static_cast<std::size_t>(cancelBytes), CAN));
        } catch (const std::exception&) {
            // the line is gone: nothing more to tell the device
        }
    }
    if (success && finish) {
        try {
            finish();
        } catch (const std::exception& e) {
            success = false;
            ReportFailure(e.what());
        }
    }
    try {
        // Success is settled by now: a last report that throws cannot change the result.
        ReportStatus("", TReportKind::Finished);
    } catch (const std::exception&) {
    }
    return success;
}

void TWorkerThread::ReportFailure(const std::string& message)
{
    failure_ = message;
    try {
        ReportStatus(message, TReportKind::Error);
    } catch (const std::exception&) {
        // the host is gone: the failure is still kept for the caller
    }
}
