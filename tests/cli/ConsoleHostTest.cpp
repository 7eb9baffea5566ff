// The console host as a transfer drives it: a worker's reports, shown as a
// bar on a terminal or as plain lines, and the error that ends a run.

#include "cli/ConsoleHost.h"

#include "app/FileService.h"

#include "tests/support/ScriptedWorker.h"

#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace {

// How often text appears in output.
int Occurrences(const std::string& output, const std::string& text)
{
    int count = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
        ++count;
    return count;
}

// What the host wrote while the worker ran its reports.
std::string Show(TConsoleHost& host, std::ostringstream& out, const std::string& caption,
                 std::vector<TReport> reports)
{
    TScriptedWorker worker(host, std::move(reports));
    host.ShowProgress(caption, true);
    worker.WaitFor();
    return out.str();
}

// Reports every kilobyte as the link's receiver does, before each block.
std::vector<TReport> BlockReports(std::int64_t blocks, std::int64_t max, const std::string& ending)
{
    std::vector<TReport> reports;
    for (std::int64_t k = 0; k < blocks; ++k)
        reports.push_back({"", 2, k * 1024, max});
    reports.push_back({ending, 1, 0, 0});
    reports.push_back({"", 3, 0, 0});
    return reports;
}

// The pieces of text between carriage returns and line ends, without the
// erase-to-end-of-line sequence.
std::vector<std::string> ScreenLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output.compare(i, 3, "\033[K") == 0) {
            i += 2;
        } else if (output[i] == '\r' || output[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += output[i];
        }
    }
    lines.push_back(line);
    return lines;
}

int Characters(const std::string& text)
{
    int count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

struct TBarCase {
    const char* label;
    bool interactive;
    int columns; // 0: no limit
    std::string caption;
    std::int64_t blocks;
    std::int64_t max;
    std::string moved; // on the line that ends the phase
};

const TBarCase kBars[] = {
    {"FileOnAWideTerminal", true, 200, "Copying big.bin", 293, 300000, "Copying big.bin: 293.0 KiB in "},
    {"FileOn80Columns", true, 80, "Copying big.bin", 293, 300000, "Copying big.bin: 293.0 KiB in "},
    {"LongNameOn40Columns", true, 40, "Copying a_rather_long_file_name_\xC3\xA9t\xC3\xA9_2024.bin", 5, 5000,
     "4.9 KiB in "},
    {"NarrowTerminal", true, 14, "Copying x.bin", 5, 5000, "4.9 KiB in "},
    {"ScreenSmallerThanItsMost", true, 80, "Receiving Screen", 19, 38912, "Receiving Screen: 19.0 KiB in "},
    {"PlainLines", false, 0, "Copying big.bin", 293, 300000, "Copying big.bin: 293.0 KiB in "},
};

void PrintTo(const TBarCase& c, std::ostream* out)
{
    *out << c.label;
}

class ConsoleHostBarTest : public ::testing::TestWithParam<TBarCase> { };

std::string BarName(const ::testing::TestParamInfo<TBarCase>& info)
{
    return info.param.label;
}

} // namespace

TEST_P(ConsoleHostBarTest, FitsTheTerminalAndEndsOnWhatWasMoved)
{
    const TBarCase& c = GetParam();
    std::ostringstream out;
    const int columns = c.columns;
    // Verbose: the status line after the phase is one of the link's.
    TConsoleHost host(
        out, {.Verbose = true, .Interactive = c.interactive, .Columns = [columns] { return columns; }});
    const std::string shown = Show(host, out, c.caption, BlockReports(c.blocks, c.max, "x done"));

    const std::vector<std::string> lines = ScreenLines(shown);
    for (const std::string& line : lines) {
        if (c.columns > 0) {
            // Nor does the "^C" that Ctrl+C echoes after it wrap.
            EXPECT_LT(Characters(line) + 2, c.columns) << "wraps: " << line;
        }
    }
    // The phase's own last line, then its status, then nothing but the end.
    ASSERT_GE(lines.size(), 3u) << shown;
    const std::string& last = lines[lines.size() - 3];
    EXPECT_NE(last.find(c.moved), std::string::npos) << shown;
    EXPECT_EQ(last.find("left"), std::string::npos) << last;
    EXPECT_EQ(lines[lines.size() - 2], "x done");
    EXPECT_EQ(lines.back(), "");
}

INSTANTIATE_TEST_SUITE_P(Widths, ConsoleHostBarTest, ::testing::ValuesIn(kBars), BarName);

TEST(ConsoleHostTest, ATransfersErrorIsTheLastLineOnce)
{
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        std::ostringstream out;
        TConsoleOptions options;
        options.Quiet = quiet;
        TConsoleHost host(out, options);
        Show(host, out, "Copying big.bin",
             {{"", 2, 0, 5000},
              {"Error (CRC failled!)", 0, 0, 0},
              {"", 2, 1024, 5000},
              {"Error (Device aborted)", 0, 0, 0}});
        host.ShowError("Error (Device aborted)");
        const std::string shown = out.str();
        EXPECT_EQ(shown.find("Error (Device aborted)"), shown.rfind("Error (Device aborted)")) << shown;
        EXPECT_EQ(shown.substr(shown.size() - 23), "Error (Device aborted)\n") << shown;
        // An error that is not the last line shown is written again at the end.
        host.ShowError("Error (CRC failled!)");
        EXPECT_EQ(out.str().substr(out.str().size() - 21), "Error (CRC failled!)\n");
    }
}

TEST(ConsoleHostTest, PrintableLinesHoldNoControlCharacters)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"Please Hold the ON Key\r\nAnd press", "Please Hold the ON Key And press"},
        {"new\nline", "new?line"},
        {"esc\x1B[2Jred", "esc?[2Jred"},
        {"tab\there\x7F", "tab?here?"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(SafeLine(text), shown);
}

// The erase counts blocks: shown as counts, whatever the phase's text says,
// and its end adds no byte figures.
TEST(ConsoleHost, BlocksAreShownAsCountsAndBytesAsSizes)
{
    std::ostringstream out;
    TConsoleOptions options;
    options.Verbose = true;
    TConsoleHost host(out, options);
    const std::string shown = Show(host, out, "Upgrade system",
                                   {{"Erase", 1, 0, 0},
                                    {"", 2, 64, 127, TProgressUnit::Blocks},
                                    {"Send", 1, 0, 0},
                                    {"", 2, 0, 4096},
                                    {"", 2, 2048, 4096},
                                    {"", 3, 0, 0}});
    EXPECT_NE(shown.find("Upgrade system: 64 / 127 (50%)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Upgrade system: 2.0 KiB / 4.0 KiB (50%)"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" in "), std::string::npos) << shown;
}

TEST(ConsoleHostTest, AJobsTransfersSayWhichFileOfHowManyTheyAre)
{
    std::ostringstream out;
    TConsoleHost host(out, {.Verbose = true});
    std::string shown;
    {
        TTransferJob job({TJobDirection::FromDevice, 2, 6000}, &host);
        EXPECT_TRUE(host.InJob());
        job.Next(3000);
        Show(host, out, "Copying a.bin", BlockReports(3, 3000, "x done"));
        job.FileDone();
        job.Next(3000);
        shown = Show(host, out, "Copying b.bin", BlockReports(3, 3000, "x done"));
        job.FileDone();
    }
    EXPECT_FALSE(host.InJob());
    EXPECT_NE(shown.find("Copying a.bin (1 of 2): "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Copying b.bin (2 of 2): "), std::string::npos) << shown;
    // The job that went whole ends on one line for all its files.
    EXPECT_EQ(Occurrences(out.str(), "2 files copied: 5.9 KiB in "), 1) << out.str();

    // Cancel (Ctrl+C) between a job's files cancels the job: the next file
    // does not start, and no summary claims the job went whole.
    std::ostringstream cancelled;
    TConsoleHost stopped(cancelled, {.Verbose = true});
    {
        TTransferJob job({TJobDirection::ToDevice, 2, 6000}, &stopped);
        job.Next(3000);
        Show(stopped, cancelled, "Copying a.bin", BlockReports(3, 3000, "x done"));
        job.FileDone();
        stopped.RequestCancel();
        EXPECT_TRUE(job.Cancelled());
        EXPECT_THROW(job.Next(3000), TCancelled);
    }
    EXPECT_EQ(cancelled.str().find("files sent"), std::string::npos) << cancelled.str();

    // Outside a job a transfer's caption is its own.
    std::ostringstream alone;
    TConsoleHost single(alone, {.Verbose = true});
    EXPECT_EQ(Show(single, alone, "Copying c.bin", BlockReports(3, 3000, "x done")).find(" of "),
              std::string::npos);
}
