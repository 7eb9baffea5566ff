#pragma once
// A worker that hands a host a scripted list of reports, one after the
// other, as a transfer worker does; for tests of what a host shows. A last
// log line, when given, comes after them all, as a worker's last log lines
// may come after its finished report.

#include "link/Host.h"
#include "platform/Thread.h"
#include "tests/support/Report.h"

#include <string>
#include <vector>

class TScriptedReports : public TThread {
public:
    TScriptedReports(THost& host, std::vector<TReport> reports, std::string lastLog = {})
        : TThread(host.SyncQueue()), host_(host), reports_(std::move(reports)), lastLog_(std::move(lastLog))
    {
    }

protected:
    void Execute() override
    {
        for (const TReport& r : reports_)
            Synchronize([&] {
                host_.ReportProgress(r.text, static_cast<TReportKind>(r.kind), r.position, r.max, r.unit);
            });
        if (!lastLog_.empty())
            Synchronize([&] { host_.AppendLog(lastLog_); });
    }

private:
    THost& host_;
    std::vector<TReport> reports_;
    std::string lastLog_;
};

using TScriptedWorker = TStarted<TScriptedReports>;
