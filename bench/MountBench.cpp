// linkbench mount against the simulated device, with the figures printed:
//  - serial, with the line paced at 115200 baud 8N1: cp of a 1 MiB file out
//    of the mount beside linkbench get of the same file (goal: at most 5 %
//    longer); both from a standing start, connection and listing included;
//    head -c 1 of that file (its folder listed) beside one block's time, and
//    head -c 100 of a 64 KiB file right after it, whose copy the first head
//    cancelled on close (goal: within 3 s), beside the same of another 64 KiB
//    file once the line has been idle, and a second cat of the file copied
//    (goal: no copy asked of the device);
//  - TCP/IP on 127.0.0.1: rsync -a of a tree of a few hundred files out of
//    the mount, then back into it after every file changed (with --inplace,
//    and without it for a part: rsync's temporary file and rename cost the
//    device's pauses of a delete and a rename each), then rsync -a --dry-run
//    both ways, which must find nothing to do, and the bytes compared; each
//    rsync back beside one batch of puts of the same files per folder into a
//    second simulated device (goals: --inplace within 3x, plain within 5x);
//    then both again into a --write-back 1 mount, timed until --status has
//    nothing to come;
//  - TCP/IP, listings at the mount's default belief: find over 40 folders
//    beside the same 40 listings in one linkbench batch (goal: at most 1.1×),
//    and ls -l of a folder of 2000 files beside linkbench ls of it (goal: at
//    most 1.2×); the batch and ls include their connection, the mount had its
//    own before.

#include "platform/ChildProcess.h"
#include "platform/Error.h"
#include "platform/Utils.h"
#include "sim/DeviceSim.h"
#include "tests/support/Pattern.h"

#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

// Runs a shell command line; its exit status and how long it took.
struct TTimed {
    int status;
    double seconds;
};
TTimed Timed(const std::string& command)
{
    const auto start = TClock::now();
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::chrono::duration<double>(TClock::now() - start).count()};
}

bool IsMounted(const std::string& folder)
{
    struct stat inside {
    }, parent{};
    return ::stat(folder.c_str(), &inside) == 0 &&
           ::stat(fs::path(folder).parent_path().c_str(), &parent) == 0 && inside.st_dev != parent.st_dev;
}

// linkbench mount -f in a child process, until it is ended.
class TMount {
public:
    TMount(const std::vector<std::string>& connection, const std::string& folder,
           const std::vector<std::string>& options = {})
        : folder_(folder)
    {
        std::vector<std::string> words{LINKBENCH_BINARY};
        words.insert(words.end(), connection.begin(), connection.end());
        for (const char* word : {"mount", "-f"})
            words.push_back(word);
        if (std::find(options.begin(), options.end(), "--listing-seconds") == options.end())
            for (const char* word : {"--listing-seconds", "60"})
                words.push_back(word);
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(folder);
        mount_ = std::make_unique<TChildProcess>(words);
        for (int waited = 0; !IsMounted(folder) && waited < 20000; waited += 20)
            ::usleep(20 * 1000);
        if (!IsMounted(folder))
            throw TError("not mounted: " + folder);
    }
    ~TMount()
    {
        mount_->Signal(SIGTERM);
        static_cast<void>(mount_->Wait());
    }

private:
    std::string folder_;
    std::unique_ptr<TChildProcess> mount_;
};

std::string Q(const std::string& path)
{
    return "'" + path + "'";
}

void SerialCopy(const std::string& base)
{
    const std::string device = base + "/serial-device", local = base + "/serial-local",
                      mnt = base + "/serial-mnt";
    for (const std::string& folder : {device + "/DOCS", local, mnt})
        fs::create_directories(folder);
    SaveStringToFile(RandomBytes(1024 * 1024, 1), device + "/DOCS/big.bin");
    SaveStringToFile(RandomBytes(64 * 1024, 2), device + "/DOCS/small.bin");
    SaveStringToFile(RandomBytes(64 * 1024, 3), device + "/DOCS/idle.bin");
    TSimOptions options;
    options.root = device;
    options.paceSerial = true;
    std::atomic<int> gets{0};
    options.onLog = [&](const std::string& line) {
        if (line.starts_with("G ") && !line.starts_with("G sent"))
            ++gets;
    };
    TDeviceSim sim(options);
    const std::string pty = sim.StartPty();

    std::printf("serial, paced at 115200 baud: a 1 MiB file from \\DOCS\n");
    const TTimed get = Timed(std::string(LINKBENCH_BINARY) + " -q -p " + pty + " get '\\DOCS\\big.bin' " +
                             Q(local + "/get.bin"));
    std::printf("  linkbench get          %8.2f s  (exit %d)\n", get.seconds, get.status);
    TTimed cp{}, head{}, head64{}, idle64{}, again{};
    int getsAgain = 0;
    {
        TMount mount({"-p", pty}, mnt);
        Timed("ls " + Q(mnt + "/DOCS") + " > /dev/null"); // the listing, outside the figures
        head = Timed("head -c 1 " + Q(mnt + "/DOCS/big.bin") + " > /dev/null");
        head64 = Timed("head -c 100 " + Q(mnt + "/DOCS/small.bin") + " > /dev/null");
        ::sleep(3);
        idle64 = Timed("head -c 100 " + Q(mnt + "/DOCS/idle.bin") + " > /dev/null");
        cp = Timed("cp " + Q(mnt + "/DOCS/big.bin") + " " + Q(local + "/cp.bin"));
        const int before = gets;
        again = Timed("cat " + Q(mnt + "/DOCS/big.bin") + " > /dev/null");
        getsAgain = gets - before;
    }
    // A block is 1024 bytes and 5 of framing, each way 10 bits a byte.
    const double block = 1029 * 10 / 115200.0;
    std::printf("  head -c 1 of 1 MiB     %8.2f s  (exit %d)  one block on the line: %.3f s, "
                "one block of the get: %.3f s\n",
                head.seconds, head.status, block, get.seconds / 1024);
    std::printf(
        "  head -c 100 of 64 KiB  %8.2f s  (exit %d)  right after a cancelled read (goal: within 3 s)\n",
        head64.seconds, head64.status);
    std::printf("  head -c 100 of 64 KiB  %8.2f s  (exit %d)  the line idle for 3 s\n", idle64.seconds,
                idle64.status);
    std::printf("  cp out of the mount    %8.2f s  (exit %d)\n", cp.seconds, cp.status);
    const bool same = LoadFileToString(local + "/cp.bin") == LoadFileToString(device + "/DOCS/big.bin");
    std::printf("  cp / get               %8.3f   (goal: at most 1.050)  bytes %s\n",
                cp.seconds / get.seconds, same ? "identical" : "DIFFER");
    std::printf(
        "  cat of it again        %8.2f s  (exit %d)  copies the device was asked for: %d (goal: 0)\n",
        again.seconds, again.status, getsAgain);
}

void TcpTree(const std::string& base)
{
    const std::string device = base + "/tcp-device", local = base + "/tcp-local", mnt = base + "/tcp-mnt";
    constexpr int kFolders = 6, kFiles = 50; // 300 files
    for (int f = 0; f < kFolders; ++f) {
        fs::create_directories(device + "/F" + std::to_string(f));
        for (int i = 0; i < kFiles; ++i)
            SaveStringToFile(RandomBytes(512 + 97 * i, f * 100 + i),
                             device + "/F" + std::to_string(f) + "/file" + std::to_string(i) + ".bin");
    }
    fs::create_directories(mnt);
    TSimOptions options;
    options.root = device;
    TDeviceSim sim(options);
    const std::string tcp = "127.0.0.1:" + std::to_string(sim.StartTcp());
    std::optional<TMount> mount;
    mount.emplace(std::vector<std::string>{"-H", tcp}, mnt);

    std::printf("TCP/IP on 127.0.0.1: a tree of %d files in %d folders\n", kFolders * kFiles, kFolders);
    const TTimed out = Timed("rsync -a " + Q(mnt) + "/ " + Q(local));
    std::printf("  rsync -a out              %8.2f s  (exit %d)\n", out.seconds, out.status);
    // Every file changes: all go back.
    for (int f = 0; f < kFolders; ++f)
        for (int i = 0; i < kFiles; ++i)
            SaveStringToFile(RandomBytes(300 + 89 * i, 7000 + f * 100 + i),
                             local + "/F" + std::to_string(f) + "/file" + std::to_string(i) + ".bin");
    // The same files as batches of puts, one a folder, into a second device.
    const std::string peer = base + "/tcp-peer";
    fs::copy(device, peer, fs::copy_options::recursive);
    TSimOptions peerOptions;
    peerOptions.root = peer;
    TDeviceSim peerSim(peerOptions);
    const std::string peerTcp = "127.0.0.1:" + std::to_string(peerSim.StartTcp());
    const auto batchPut = [&](int from, int to) {
        std::string line = "true";
        for (int f = from; f < to; ++f)
            line += " && " + std::string(LINKBENCH_BINARY) + " -q -H " + peerTcp + " put -d '\\F" +
                    std::to_string(f) + "' " + Q(local + "/F" + std::to_string(f)) + "/*";
        return Timed(line);
    };
    const TTimed peerBack = batchPut(0, kFolders - 1);
    const TTimed peerRenamed = batchPut(kFolders - 1, kFolders);

    const TTimed back = Timed("rsync -a --inplace --exclude F5 " + Q(local) + "/ " + Q(mnt));
    std::printf("  rsync -a --inplace back   %8.2f s  (exit %d, %d files)\n", back.seconds, back.status,
                (kFolders - 1) * kFiles);
    std::printf("  batch puts of them        %8.2f s  (exit %d)  ratio %.2f (goal: at most 3)\n",
                peerBack.seconds, peerBack.status, back.seconds / peerBack.seconds);
    const TTimed renamed = Timed("rsync -a " + Q(local) + "/ " + Q(mnt));
    std::printf("  rsync -a back             %8.2f s  (exit %d, %d files: temporary names)\n",
                renamed.seconds, renamed.status, kFiles);
    std::printf("  batch puts of them        %8.2f s  (exit %d)  ratio %.2f (goal: at most 5)\n",
                peerRenamed.seconds, peerRenamed.status, renamed.seconds / peerRenamed.seconds);
    const TTimed dryBack = Timed("test -z \"$(rsync -a --dry-run -i " + Q(local) + "/ " + Q(mnt) + ")\"");
    const TTimed dryOut = Timed("test -z \"$(rsync -a --dry-run -i " + Q(mnt) + "/ " + Q(local) + ")\"");
    std::printf("  rsync -a --dry-run        %s both ways\n",
                dryBack.status == 0 && dryOut.status == 0 ? "nothing to do" : "FOUND WORK");
    const TTimed diff = Timed("diff -r " + Q(local) + " " + Q(device) + " >/dev/null");
    std::printf("  device and local trees    %s\n", diff.status == 0 ? "identical" : "DIFFER");

    // The same again with --write-back 1, until --status has nothing to come.
    mount.reset();
    mount.emplace(std::vector<std::string>{"-H", tcp}, mnt, std::vector<std::string>{"--write-back", "1"});
    for (int f = 0; f < kFolders; ++f)
        for (int i = 0; i < kFiles; ++i)
            SaveStringToFile(RandomBytes(300 + 89 * i, 9000 + f * 100 + i),
                             local + "/F" + std::to_string(f) + "/file" + std::to_string(i) + ".bin");
    const std::string sent = " && until " + std::string(LINKBENCH_BINARY) + " mount --status " + Q(mnt) +
                             " | grep -q '^Every'; do sleep 0.05; done";
    const TTimed backLater = Timed("rsync -a --inplace --exclude F5 " + Q(local) + "/ " + Q(mnt) + sent);
    std::printf("  --write-back 1: --inplace %8.2f s  (exit %d, until all sent)  ratio %.1f to batch puts\n",
                backLater.seconds, backLater.status, backLater.seconds / peerBack.seconds);
    const TTimed renamedLater = Timed("rsync -a " + Q(local) + "/ " + Q(mnt) + sent);
    std::printf("  --write-back 1: plain     %8.2f s  (exit %d, until all sent)  ratio %.1f to batch puts\n",
                renamedLater.seconds, renamedLater.status, renamedLater.seconds / peerRenamed.seconds);
    mount.reset();
    const TTimed diffLater = Timed("diff -r " + Q(local) + " " + Q(device) + " >/dev/null");
    std::printf("  device and local trees    %s\n", diffLater.status == 0 ? "identical" : "DIFFER");
}

// find over 40 folders of the mount, and ls -l of a folder of 2000 files,
// each beside the command line doing the same listings.
void TcpListings(const std::string& base)
{
    constexpr int kFolders = 40, kFilesEach = 5, kBigFolder = 2000;
    const std::string defaultSeconds = "5";
    const std::vector<std::string> believed = {"--listing-seconds", defaultSeconds};
    std::printf("TCP/IP on 127.0.0.1: listings, the mount believing each for %s s\n", defaultSeconds.c_str());
    const auto run = [&](const std::string& name, const std::function<void(const std::string&)>& fill,
                         const std::function<void(const std::string& tcp, const std::string& mnt)>& measure) {
        const std::string device = base + "/" + name + "-device", mnt = base + "/" + name + "-mnt";
        fs::create_directories(mnt);
        fill(device);
        TSimOptions options;
        options.root = device;
        TDeviceSim sim(options);
        measure("127.0.0.1:" + std::to_string(sim.StartTcp()), mnt);
    };
    run(
        "find",
        [&](const std::string& device) {
            for (int f = 0; f < kFolders; ++f) {
                const std::string folder = device + "/F" + std::to_string(f);
                fs::create_directories(folder);
                for (int i = 0; i < kFilesEach; ++i)
                    SaveStringToFile(RandomBytes(100 + i, f * 10 + i), folder + "/file" + std::to_string(i));
            }
        },
        [&](const std::string& tcp, const std::string& mnt) {
            std::string lines;
            for (int f = 0; f < kFolders; ++f)
                lines += "ls \\F" + std::to_string(f) + "\n";
            const std::string script = base + "/listings.batch";
            SaveStringToFile(lines, script);
            const TTimed batch = Timed(std::string(LINKBENCH_BINARY) + " -q -H " + tcp + " batch " +
                                       Q(script) + " > /dev/null");
            TMount mount({"-H", tcp}, mnt, believed);
            const TTimed find = Timed("find " + Q(mnt) + " > /dev/null");
            std::printf("  linkbench batch of %d ls   %8.2f s  (exit %d)\n", kFolders, batch.seconds,
                        batch.status);
            std::printf("  find over %d folders       %8.2f s  (exit %d)\n", kFolders, find.seconds,
                        find.status);
            std::printf("  find / batch              %8.3f   (goal: at most 1.100)\n",
                        find.seconds / batch.seconds);
        });
    run(
        "ls",
        [&](const std::string& device) {
            fs::create_directories(device + "/BIG");
            for (int i = 0; i < kBigFolder; ++i)
                SaveStringToFile(std::to_string(i), device + "/BIG/entry" + std::to_string(i) + ".dat");
        },
        [&](const std::string& tcp, const std::string& mnt) {
            const TTimed ls =
                Timed(std::string(LINKBENCH_BINARY) + " -q -H " + tcp + " ls '\\BIG' > /dev/null");
            TMount mount({"-H", tcp}, mnt, believed);
            const TTimed lsl = Timed("ls -l " + Q(mnt + "/BIG") + " > /dev/null");
            const TTimed again = Timed("ls -l " + Q(mnt + "/BIG") + " > /dev/null");
            std::printf("  linkbench ls of %d        %8.2f s  (exit %d)\n", kBigFolder, ls.seconds,
                        ls.status);
            std::printf("  ls -l of %d in the mount  %8.2f s  (exit %d), again while believed %.3f s\n",
                        kBigFolder, lsl.seconds, lsl.status, again.seconds);
            std::printf("  ls -l / linkbench ls      %8.3f   (goal: at most 1.200)\n",
                        lsl.seconds / ls.seconds);
        });
}

} // namespace

int main(int argc, char** argv)
{
    // The program on its own, as the figures have always been taken.
    ::setenv("LINKBENCH_AGENT", "off", 1);
    // Parts named on the command line run alone: listings, tree, serial.
    const std::vector<std::string> parts(argv + 1, argv + argc);
    const auto wanted = [&](const char* part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        std::printf("no /dev/fuse here: nothing to measure\n");
        return 0;
    }
    const std::string base =
        fs::temp_directory_path() / ("linkbench-mount-bench-" + std::to_string(::getpid()));
    fs::remove_all(base);
    try {
        if (wanted("listings"))
            TcpListings(base);
        if (wanted("tree"))
            TcpTree(base);
        if (wanted("serial"))
            SerialCopy(base);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mount bench: %s\n", e.what());
        fs::remove_all(base);
        return 1;
    }
    fs::remove_all(base);
    return 0;
}
