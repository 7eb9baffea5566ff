#pragma once
// The reports a worker made, in order: recorded on whichever thread serves
// them, read and awaited on the test's own.

#include "tests/support/Report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TReportLog {
public:
    // A worker's report function that records here.
    TReportFn Fn()
    {
        return [this](const std::string& text, TReportKind kind, std::int64_t position, std::int64_t max,
                      TProgressUnit unit) {
            Add({text, static_cast<int>(kind), position, max, unit});
        };
    }
    void Add(const TReport& report)
    {
        {
            std::lock_guard lock(mutex_);
            reports_.push_back(report);
        }
        added_.notify_all();
        if (OnReport)
            OnReport(report);
    }
    // True once text has been reported; gives up after a generous wait.
    bool Await(const std::string& text)
    {
        std::unique_lock lock(mutex_);
        const bool seen = added_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const TReport& r : reports_)
                if (r.text == text)
                    return true;
            return false;
        });
        if (!seen)
            ADD_FAILURE() << "never reported: " << text;
        return seen;
    }
    std::vector<TReport> All() const
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    bool Has(const std::string& text, int kind) const { return Count(text, kind) > 0; }
    int Count(int kind) const
    {
        int n = 0;
        for (const TReport& r : All())
            n += r.kind == kind;
        return n;
    }
    int Count(const std::string& text, int kind) const
    {
        int n = 0;
        for (const TReport& r : All())
            n += r.text == text && r.kind == kind;
        return n;
    }
    TReport Last() const
    {
        const auto all = All();
        return all.empty() ? TReport{"(none)", -1, 0, 0} : all.back();
    }

    // Sees each report as it comes, on the thread that made it.
    std::function<void(const TReport&)> OnReport;

private:
    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::vector<TReport> reports_;
};
