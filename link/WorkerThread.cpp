#include "link/WorkerThread.h"

void TWorkerThread::ReportStatus(const std::string& text, int kind, std::int64_t position,
                                 std::int64_t max, int extra)
{
    if (onProgress_)
        Synchronize([&] { onProgress_(text, kind, position, max, extra); });
}

TReportFn TWorkerThread::ReportFn()
{
    return [this](const std::string& text, int kind, std::int64_t position, std::int64_t max,
                  int extra) { ReportStatus(text, kind, position, max, extra); };
}

bool TWorkerThread::RunTransfer(const std::function<void()>& transfer, int cancelBytes)
{
    bool success = false;
    try {
        transfer();
        success = true;
    } catch (const std::exception& e) {
        try {
            ReportStatus(e.what(), 0);
            WriteCom(portHandle_, std::string(static_cast<std::size_t>(cancelBytes), CAN));
        } catch (const std::exception&) {
            // the line or the host is gone: nothing more to tell either
        }
    }
    try {
        ReportStatus("", 3);
    } catch (const std::exception&) {
    }
    return success;
}
