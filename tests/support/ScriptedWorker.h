#pragma once
// A worker that hands a host a scripted list of reports, one after the
// other, as a transfer worker does; for tests of what a host shows.

#include "link/Host.h"
#include "platform/Thread.h"
#include "tests/support/Report.h"

#include <vector>

class TScriptedReports : public TThread {
public:
    TScriptedReports(THost& host, std::vector<TReport> reports)
        : TThread(host.SyncQueue()), host_(host), reports_(std::move(reports))
    {
    }

protected:
    void Execute() override
    {
        for (const TReport& r : reports_)
            Synchronize([&] {
                host_.ReportProgress(r.text, static_cast<TReportKind>(r.kind), r.position, r.max, r.unit);
            });
    }

private:
    THost& host_;
    std::vector<TReport> reports_;
};

using TScriptedWorker = TStarted<TScriptedReports>;
