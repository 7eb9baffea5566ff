// The mount's host, which nobody watches: a worker's run is served to its
// finished report, errors and messages are log lines, and a stop cancels.

#include "mount/MountHost.h"

#include "tests/support/ScriptedWorker.h"

#include <gtest/gtest.h>

// Plays scripted worker reports into a host whose log callback collects lines in a vector, then
// compares what ShowProgress returns and what was collected with the row's expectation. The second
// test calls ShowMessage directly, with no worker.
TEST(MountHostTest, ServesTheWorkerToItsEndAndLogsWhatWentWrong)
{
    const struct {
        const char* what;
        std::vector<TReport> reports;
        bool stopped;
        // Ok means the run reached its report with 3, not that it succeeded: the "failed" row logs
        // an error and still expects Ok.
        TDialogResult result;
        // Control bytes must not reach the log: the escape byte before "[2J" is expected as "?".
        std::vector<std::string> logged;
    } cases[] = {
        {"finished", {{"Copying", 1, 0, 0}, {"", 2, 512, 1024}, {"", 3, 0, 0}}, false, TDialogResult::Ok, {}},
        {"failed",
         {{"Error (Too many retries)", 0, 0, 0}, {"", 3, 0, 0}},
         false,
         TDialogResult::Ok,
         {"Error (Too many retries)"}},
        {"ended without a word", {{"", 2, 1, 2}}, false, TDialogResult::Cancel, {}},
        {"stopped by a signal", {{"", 2, 1, 2}, {"", 3, 0, 0}}, true, TDialogResult::Cancel, {}},
        {"a name from the device",
         {{"Error (no \x1b[2Jfile)", 0, 0, 0}, {"", 3, 0, 0}},
         false,
         TDialogResult::Ok,
         {"Error (no ?[2Jfile)"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> logged;
        TMountHost host([&](const std::string& line) { logged.push_back(line); });
        // Stopping before ShowProgress begins checks that the host remembers it: this row's
        // reports end with 3, yet Cancel is expected.
        if (c.stopped)
            host.Stop();
        TScriptedWorker worker(host, c.reports);
        EXPECT_EQ(host.ShowProgress("Copying", true), c.result) << c.what;
        worker.WaitFor();
        EXPECT_EQ(logged, c.logged) << c.what;
    }
}

TEST(MountHostTest, AMessageIsALogLine)
{
    std::vector<std::string> logged;
    TMountHost host([&](const std::string& line) { logged.push_back(line); });
    host.ShowMessage("Warning", "Orvane Tessel in Upgrade mode\r\nPlease Upgrade your system");
    // The pair "\r\n" becomes one space, so a two-line message stays one log entry.
    EXPECT_EQ(logged,
              std::vector<std::string>{"Warning: Orvane Tessel in Upgrade mode Please Upgrade your system"});
}
