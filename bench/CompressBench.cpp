// The compressor as users meet it: `linkbench compress` run as a process on
// 32 MiB of random, text-like and firmware-like data, beside `gzip -1` on the
// same files in the same run, with the minor page faults of each child; and
// the upgrade's compressing stream read 1024 bytes at a time, as the image
// sender reads it. The output must equal the in-process stream's, and its
// first chunks the exhaustive reference's. Exits 1 when an output differs.
//
//   linkbench_compress_bench [LINKBENCH]   another build's linkbench to measure

#include "bench/BenchInputs.h"
#include "tests/upgrade/ChunkReference.h"
#include "upgrade/BZStreamRead.h"
#include "upgrade/ChunkFormat.h"
#include "platform/ChildProcess.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kInputSize = 32 << 20;
// The exhaustive reference is slow: it checks the first chunks only; the
// whole output is held against the in-process stream.
constexpr std::size_t kReferenceChunks = 100;
constexpr int kRuns = 3;

struct TRun {
    double seconds = 0;    // wall clock
    double cpuSeconds = 0; // user + system of the child
    long minorFaults = 0;
    bool ok = false;
};

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs args to its end with stdout into outPath; the child's own figures.
TRun RunChild(const std::vector<std::string>& args, const std::string& outPath)
{
    TRun run;
    try {
        const TFd out = OpenChildOutput(outPath);
        const auto start = std::chrono::steady_clock::now();
        TChildProcess child(args, {.SearchPath = true, .Stdout = out.Get()});
        const TChildEnd end = *child.Wait();
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.cpuSeconds = end.CpuSeconds;
        run.minorFaults = end.MinorFaults;
        run.ok = end.Status == 0;
    } catch (const TError&) {
        // not started: not ok
    }
    return run;
}

// Best of a few runs: other work on the machine only ever slows a run down.
TRun Best(const std::function<TRun()>& once)
{
    TRun best;
    for (int k = 0; k < kRuns; ++k) {
        const TRun run = once();
        if (!run.ok)
            return run;
        if (!best.ok || run.seconds < best.seconds)
            best = run;
    }
    return best;
}

// The upgrade's stream, read as the image sender reads it.
TRun StreamInProcess(const std::string& path, std::string& stream)
{
    TRun run;
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    TBZStreamRead source(path);
    stream.clear();
    char block[1024];
    while (const std::int64_t n = source.Read(block, sizeof block))
        stream.append(block, static_cast<std::size_t>(n));
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    run.cpuSeconds = Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) -
                     Seconds(before.ru_stime);
    run.minorFaults = after.ru_minflt - before.ru_minflt;
    run.ok = true;
    return run;
}

double MBps(const TRun& run, double megabytes)
{
    return run.seconds > 0 ? megabytes / run.seconds : 0;
}

void Print(const char* what, const TRun& run, double megabytes)
{
    if (!run.ok) {
        std::printf("  %-26s failed\n", what);
        return;
    }
    std::printf("  %-26s %7.3f s %8.1f MB/s  (cpu %7.3f s, %8.1f MB/s)  %7ld minor faults\n", what,
                run.seconds, MBps(run, megabytes), run.cpuSeconds,
                run.cpuSeconds > 0 ? megabytes / run.cpuSeconds : 0, run.minorFaults);
}

bool Measure(const std::string& name, const std::string& input, const std::string& linkbench,
             const std::string& folder)
{
    const std::string in = folder + "/" + name + ".bin";
    const std::string out = folder + "/" + name + ".lbz";
    const std::string gz = folder + "/" + name + ".gz";
    SaveStringToFile(input, in);
    const double megabytes = static_cast<double>(input.size()) / 1e6;

    const TRun compress = Best([&] { return RunChild({linkbench, "-q", "compress", in, out}, "/dev/null"); });
    const TRun gzip = Best([&] { return RunChild({"gzip", "-1", "-c", in}, gz); });
    std::string stream;
    const TRun inProcess = Best([&] { return StreamInProcess(in, stream); });

    const bool sameAsStream = compress.ok && LoadFileToString(out) == stream;
    const std::string reference =
        reference::CompressStream(input.substr(0, kReferenceChunks * kChunkRawSize));
    const bool sameAsReference = stream.compare(0, reference.size(), reference) == 0;

    std::printf("%s: %.2f MB -> %.2f MB (%.1f %%), gzip -1 %.2f MB\n", name.c_str(), megabytes,
                static_cast<double>(stream.size()) / 1e6,
                100.0 * static_cast<double>(stream.size()) / static_cast<double>(input.size()),
                static_cast<double>(std::filesystem::exists(gz) ? std::filesystem::file_size(gz) : 0) / 1e6);
    Print("linkbench compress", compress, megabytes);
    Print("gzip -1", gzip, megabytes);
    Print("upgrade stream, 1 KiB reads", inProcess, megabytes);
    if (compress.ok && gzip.ok)
        std::printf("  linkbench compress / gzip -1: %.2fx\n",
                    MBps(compress, megabytes) / MBps(gzip, megabytes));
    std::printf("  output %s the in-process stream, whose first %zu chunks %s the exhaustive reference's\n",
                sameAsStream ? "equals" : "DIFFERS FROM", kReferenceChunks,
                sameAsReference ? "equal" : "DIFFER FROM");
    std::fflush(stdout);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    std::filesystem::remove(gz);
    return sameAsStream && sameAsReference;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string linkbench = argc > 1 ? argv[1] : LINKBENCH_BINARY;
    std::string folder = std::filesystem::temp_directory_path() / "linkbench-compress-bench-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::printf("compress as a process: %s, best of %d runs, MB = 10^6 bytes\n", linkbench.c_str(), kRuns);
    bool same = Measure("random", bench::RandomBytes(kInputSize), linkbench, folder);
    same = Measure("text-like", bench::TextLike(kInputSize), linkbench, folder) && same;
    same = Measure("firmware-like", bench::FirmwareLike(kInputSize), linkbench, folder) && same;
    std::filesystem::remove_all(folder);
    return same ? 0 : 1;
}
