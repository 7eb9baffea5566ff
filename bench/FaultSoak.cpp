// A seeded soak of linkbench against the simulated device under random line
// faults: a few hundred gets and puts over the pseudo-terminal and TCP/IP,
// each with a fault drawn from the simulator's fault table (or none). Each
// transfer must end byte-exact, or fail with a reported error (exit status 1
// and a message) that leaves no partial or temporary file behind and keeps an
// existing local file as it was. Prints the seed and the counts; exits 1 when
// any transfer broke those rules.
//
//   linkbench_fault_soak [TRANSFERS [SEED]]     (default 300, a seed of the clock)

#include "platform/ChildProcess.h"
#include "platform/Error.h"
#include "platform/Utils.h"
#include "sim/DeviceSim.h"

#include <cstdlib>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// No transfer of this soak takes longer, whatever its fault.
constexpr int kHangSeconds = 120;

// Not soaked: faults that do not touch a get or a put (bad-erase-line), stop
// the device for good (silent, trickle-answer-at), or make it throw away a
// file it has received whole and acknowledged (drop-put; hang-up before a put
// is stored), which no answer on the wire reveals: only a listing afterwards
// would; and a copy stalled until the user cancels (stall-copy), which only
// the 30 s silence bound would end here.
bool Soaked(const std::string& fault)
{
    return fault != "bad-erase-line" && fault != "silent" && fault != "trickle-answer-at" &&
           fault != "drop-put" && fault != "hang-up" && fault != "stall-copy";
}

struct TRun {
    int status = -1; // -1: killed by a signal or hung
    bool hung = false;
    std::string output;
};

TRun RunLinkbench(const std::vector<std::string>& args, const std::string& logFile)
{
    std::vector<std::string> words{LINKBENCH_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    TRun run;
    {
        const TFd log = OpenChildOutput(logFile);
        TChildProcess child(words, {.Stdout = log.Get(), .Stderr = log.Get()});
        std::optional<TChildEnd> end = child.Wait(kHangSeconds * 1000);
        run.hung = !end;
        if (!end)
            end = child.Kill();
        run.status = run.hung ? -1 : end->Status;
    }
    run.output = LoadFileToString(logFile);
    return run;
}

std::string RandomBytes(std::mt19937_64& random, std::size_t size)
{
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Everything in folder but the names given.
std::vector<std::string> Leftovers(const std::string& folder, const std::vector<std::string>& expected)
{
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            left.push_back(name);
    }
    return left;
}

struct TCounts {
    int exact = 0;
    int failed = 0; // reported failures that kept everything as it was
    int broken = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // The program on its own, as the figures have always been taken.
    ::setenv("LINKBENCH_AGENT", "off", 1);
    const int transfers = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::uint64_t seed =
        argc > 2 ? std::strtoull(argv[2], nullptr, 10)
                 : static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::printf("fault soak: %d transfers, seed %llu\n", transfers, static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    std::mt19937_64 random(seed);

    std::string work = TempPath() + "linkbench-soak-XXXXXX";
    if (!::mkdtemp(work.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = work + "/device", local = work + "/local", log = work + "/run.log";
    fs::create_directories(root);
    fs::create_directories(local);

    std::vector<const TSimFaults::TInfo*> faults;
    for (const TSimFaults::TInfo& info : TSimFaults::Table())
        if (Soaked(info.name))
            faults.push_back(&info);

    std::map<std::string, TCounts> byLink;
    std::map<std::string, TCounts> byFault;
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        TSimOptions options;
        options.root = root;
        TDeviceSim sim(options);
        const std::string pty = sim.StartPty();
        const std::string address = "127.0.0.1:" + std::to_string(sim.StartTcp());

        for (int i = 0; i < transfers; ++i) {
            const bool tcp = random() % 2;
            const bool get = random() % 2;
            const bool older = random() % 2; // the target is there already
            // Up to 5 blocks on the serial line, where every fault costs time-outs.
            const std::size_t size = random() % (tcp ? 256 * 1024 : 5 * 1024 + 1);
            const TSimFaults::TInfo* fault = random() % 5 ? faults[random() % faults.size()] : nullptr;
            // Counters fire 1 to 3 times; block knobs name a block of the transfer.
            const int value =
                1 + static_cast<int>(random() %
                                     (fault && std::string(fault->name).find("-at") != std::string::npos
                                          ? size / 1024 + 1
                                          : 3));
            const std::string name = "f" + std::to_string(i) + ".bin";
            const std::string content = RandomBytes(random, size);
            const std::string oldContent = "the older " + name;
            const std::string localPath = local + "/" + name;
            const std::string devicePath = root + "/" + name;
            if (get) {
                SaveStringToFile(content, devicePath);
                if (older)
                    SaveStringToFile(oldContent, localPath);
            } else {
                SaveStringToFile(content, localPath);
                if (older)
                    SaveStringToFile(oldContent, devicePath);
            }

            for (const TSimFaults::TInfo& info : TSimFaults::Table())
                sim.Faults().*info.knob = 0;
            if (fault)
                sim.Faults().*(fault->knob) = value;

            std::vector<std::string> args{"-q"};
            if (tcp)
                args.insert(args.end(), {"-H", address});
            else
                args.insert(args.end(), {"-p", pty});
            if (get)
                args.insert(args.end(), {"get", name, localPath});
            else
                args.insert(args.end(), {"put", localPath});
            const TRun run = RunLinkbench(args, log);
            // Over TCP/IP nothing acknowledges a put: the command ends when the
            // last byte is handed over, and the device stores the file after.
            // The rules below judge what it stored, so a time-out shows there.
            if (tcp && !get && run.status == 0)
                static_cast<void>(sim.WaitFor(
                    [&] { return fs::exists(devicePath) && LoadFileToString(devicePath) == content; },
                    10000));

            // The rules.
            std::string broken;
            const std::string target = get ? localPath : devicePath;
            const std::string source = get ? devicePath : localPath;
            if (run.hung)
                broken = "hung for " + std::to_string(kHangSeconds) + " s";
            else if (run.status == 0 && (!fs::exists(target) || LoadFileToString(target) != content))
                broken = "reported success, but the copy is not byte-exact";
            else if (run.status == 1 && get && older && LoadFileToString(localPath) != oldContent)
                broken = "failed and did not keep the older local file";
            else if (run.status == 1 && get && !older && fs::exists(localPath))
                broken = "failed and left a local file";
            else if (run.status == 1 && run.output.find_first_not_of(" \r\n") == std::string::npos)
                broken = "failed without a message";
            else if (run.status != 0 && run.status != 1)
                broken = "ended with status " + std::to_string(run.status);
            else if (LoadFileToString(source) != content)
                broken = "changed the file it copied from";
            else if (const auto left = Leftovers(local, {name}); !left.empty())
                broken = "left " + left.front() + " in the local folder";

            const std::string linkName = tcp ? "tcp" : "serial";
            const std::string faultName = fault ? fault->name : "none";
            for (TCounts* counts : {&byLink[linkName], &byFault[faultName]})
                (broken.empty() ? (run.status == 0 ? counts->exact : counts->failed) : counts->broken)++;
            if (!broken.empty()) {
                status = 1;
                std::printf("BROKEN #%d %s %s %zu bytes, fault %s=%d%s: %s\n%s\n", i, linkName.c_str(),
                            get ? "get" : "put", size, faultName.c_str(), fault ? value : 0,
                            older ? ", target there before" : "", broken.c_str(), run.output.c_str());
                std::fflush(stdout);
            }
            fs::remove(localPath);
            fs::remove(devicePath);
            for (const std::string& left : Leftovers(local, {}))
                fs::remove_all(local + "/" + left);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    fs::remove_all(work);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\n  %-22s %8s %8s %8s\n", "", "exact", "failed", "BROKEN");
    for (const auto* table : {&byLink, &byFault}) {
        for (const auto& [name, counts] : *table)
            std::printf("  %-22s %8d %8d %8d\n", name.c_str(), counts.exact, counts.failed, counts.broken);
        std::printf("\n");
    }
    std::printf("  exact: byte-exact copy; failed: a reported failure that kept everything as it was\n");
    std::printf("  seed %llu, %.0f s\n", static_cast<unsigned long long>(seed), seconds);
    return status;
}
