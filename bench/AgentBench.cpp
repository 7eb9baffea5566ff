// What sharing the device through the user's agent costs, against the
// simulated device over TCP/IP on 127.0.0.1, in one run:
//  - a get of 256 MiB by the linkbench program through the agent beside the
//    same get with LINKBENCH_AGENT=off (the program alone on the device),
//    each timed several times in turn, the best of each and their ratio
//    against the goal of 5 %;
//  - an ls as a whole command, both ways (the agent's connection, greeting,
//    lending and turns on top of the program's own start, connection and
//    listing);
//  - the cost of one turn: a batch of many ls of one folder, which the
//    program lists once and then serves from its listing, each ls still a
//    turn of its own on the agent's line.
//
// The agent is started before the first run (its start is timed apart), so
// every run through it finds it listening, as every run after the first does.

#include "bench/BenchInputs.h"
#include "sim/DeviceSim.h"
#include "platform/ChildProcess.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::int64_t kGetSize = 256LL * 1024 * 1024;
constexpr int kGetRounds = 9;
constexpr int kLsRounds = 20;
constexpr int kBatchLines = 500;
constexpr double kGoal = 1.05;

// The program measured: the one built beside the bench, or another build's
// named by LINKBENCH_BENCH_BINARY (to compare two versions).
const char* LinkbenchBinary()
{
    const char* other = std::getenv("LINKBENCH_BENCH_BINARY");
    return other && *other ? other : LINKBENCH_BINARY;
}

// Runs linkbench with args through the agent or alone, its output appended
// to logFile; the seconds it took.
double RunLinkbench(const std::vector<std::string>& args, bool throughAgent, const std::string& logFile)
{
    std::vector<std::string> words{LinkbenchBinary()};
    words.insert(words.end(), args.begin(), args.end());
    const TFd log = OpenChildOutput(logFile, true);
    const auto start = TClock::now();
    TChildProcess child(words, {.Env = {std::string("LINKBENCH_AGENT=") + (throughAgent ? "on" : "off")},
                                .Stdout = log.Get(),
                                .Stderr = log.Get()});
    const TChildEnd end = *child.Wait();
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    if (end.Status != 0) {
        const std::string output = LoadFileToString(logFile);
        throw TError("linkbench " + args.back() + " failed:\n" +
                     output.substr(output.size() > 2000 ? output.size() - 2000 : 0));
    }
    return seconds;
}

double Best(const std::vector<double>& runs)
{
    return *std::min_element(runs.begin(), runs.end());
}

double Median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// The user's agent of this run: its own runtime folder, ended at the end.
class TBenchAgent {
public:
    explicit TBenchAgent(const std::string& logFile) : log_(logFile)
    {
        char folder[] = "/tmp/lb-bench-XXXXXX";
        if (!::mkdtemp(folder))
            throw TError("cannot make a runtime folder");
        runtime_ = folder;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        ::setenv("LINKBENCH_AGENT_PROGRAM", LinkbenchBinary(), 1);
        StartSeconds = RunLinkbench({"agent"}, true, log_);
    }
    ~TBenchAgent()
    {
        try {
            RunLinkbench({"agent", "--stop"}, true, log_);
        } catch (const TError&) {
        }
        std::error_code ignored;
        fs::remove_all(runtime_, ignored);
    }
    TBenchAgent(const TBenchAgent&) = delete;
    TBenchAgent& operator=(const TBenchAgent&) = delete;

    double StartSeconds = 0; // `linkbench agent`, until it listens

private:
    std::string log_;
    std::string runtime_;
};

void Run(const std::string& work)
{
    const std::string root = work + "/device", local = work + "/local", log = work + "/bench.log";
    fs::create_directories(root);
    fs::create_directories(local);
    bench::WriteRandomFile(root + "/big.bin", kGetSize);
    for (int i = 0; i < 20; ++i)
        SaveStringToFile("file " + std::to_string(i), root + "/f" + std::to_string(i) + ".txt");

    TSimOptions options;
    options.root = root;
    TDeviceSim sim(options);
    const std::string address = "127.0.0.1:" + std::to_string(sim.StartTcp());
    const TBenchAgent agent(log);
    std::printf("TCP/IP on 127.0.0.1; the agent started in %.3f s\n", agent.StartSeconds);

    // Alone and through the agent in turn, so a machine that gets busier
    // or quieter meanwhile weighs on both alike.
    std::vector<double> alone, shared;
    const std::string target = local + "/big.bin";
    // Once untimed: the device's file and the target in the page cache.
    RunLinkbench({"-q", "-H", address, "get", "\\big.bin", target}, false, log);
    for (int round = 0; round < kGetRounds; ++round)
        for (const bool throughAgent : {false, true}) {
            fs::remove(target);
            (throughAgent ? shared : alone)
                .push_back(
                    RunLinkbench({"-q", "-H", address, "get", "\\big.bin", target}, throughAgent, log));
            if (static_cast<std::int64_t>(fs::file_size(target)) != kGetSize)
                throw TError("the copy is not whole");
        }
    fs::remove(target);
    const double mib = kGetSize / 1048576.0;
    std::printf("\nget of %.0f MiB, best of %d (median)\n", mib, kGetRounds);
    std::printf("  %-15s %8.3f s (%6.3f s) %8.1f MiB/s\n", "alone", Best(alone), Median(alone),
                mib / Best(alone));
    std::printf("  %-15s %8.3f s (%6.3f s) %8.1f MiB/s\n", "through agent", Best(shared), Median(shared),
                mib / Best(shared));
    const double ratio = Best(shared) / Best(alone);
    std::printf("  ratio %.3f of the best, %.3f of the medians (goal: at most %.2f)%s\n", ratio,
                Median(shared) / Median(alone), kGoal, ratio <= kGoal ? "" : "  ABOVE GOAL");

    std::vector<double> lsAlone, lsShared;
    for (int round = 0; round < kLsRounds; ++round)
        for (const bool throughAgent : {false, true})
            (throughAgent ? lsShared : lsAlone)
                .push_back(RunLinkbench({"-q", "-H", address, "ls", "\\"}, throughAgent, log));
    std::printf("\nls of a folder of %d entries as a command, median of %d\n", 21, kLsRounds);
    std::printf("  %-15s %8.1f ms\n", "alone", Median(lsAlone) * 1000);
    std::printf("  %-15s %8.1f ms  (%+.1f ms)\n", "through agent", Median(lsShared) * 1000,
                (Median(lsShared) - Median(lsAlone)) * 1000);

    std::string lines;
    for (int i = 0; i < kBatchLines; ++i)
        lines += "ls \\\n";
    const std::string batch = work + "/ls.batch";
    SaveStringToFile(lines, batch);
    const std::vector<std::string> words = {"-q", "-H", address, "batch", batch};
    std::vector<double> batchAlone, batchShared;
    for (int round = 0; round < 3; ++round)
        for (const bool throughAgent : {false, true})
            (throughAgent ? batchShared : batchAlone).push_back(RunLinkbench(words, throughAgent, log));
    const double perTurn = (Best(batchShared) - Best(batchAlone)) / kBatchLines;
    std::printf("\na batch of %d ls of one folder (listed once), best of 3\n", kBatchLines);
    std::printf("  %-15s %8.3f s\n", "alone", Best(batchAlone));
    std::printf("  %-15s %8.3f s\n", "through agent", Best(batchShared));
    std::printf("  one turn: %.1f us\n", perTurn * 1e6);
}

} // namespace

int main()
{
    char folder[] = "/tmp/linkbench-agent-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    int status = 0;
    try {
        Run(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "linkbench_agent_bench: %s\n", e.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
