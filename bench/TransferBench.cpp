// Transfer figures of the linkbench program against the simulated device:
//  - serial, with the line paced at 115200 baud 8N1: the block phase of a
//    put and a get of 256 KiB against the stop-and-wait bound of the protocol,
//    and beside it the whole command (connect, listings, blocks, pauses) of a
//    put and a get in a folder two levels deep, with the commands the device
//    was sent;
//  - TCP/IP on 127.0.0.1: a put and a get of 256 MiB, their throughput beside
//    a plain loopback socket copy of the same file, and the command's peak
//    resident memory.
//
// The block phase is timed on the device's side, from the moment the device
// has the command (put: the put packet, after which it asks for the blocks;
// get: the get packet, after which it waits for the program's NAK) to the
// moment the end of the transfer is acknowledged. So it also holds the
// program's start of its worker thread: a slight handicap, never a help.

#include "bench/BenchInputs.h"
#include "sim/DeviceSim.h"
#include "platform/ChildProcess.h"
#include "platform/Error.h"
#include "platform/Utils.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

// Serial line and protocol: 10 bits a byte; a block is 1024 data bytes
// framed by 5 bytes with CRC (put) or 4 with the 8-bit sum (get), and each
// block waits for its 1-byte ACK before the next goes out.
constexpr double kLineBytesPerSecond = 11520.0;
constexpr double kPutBound = kLineBytesPerSecond * 1024 / (1029 + 1);
constexpr double kGetBound = kLineBytesPerSecond * 1024 / (1028 + 1);
constexpr double kGoal = 0.99;
constexpr std::int64_t kSerialSize = 256 * 1024;
constexpr std::int64_t kTcpSize = 256LL * 1024 * 1024;
constexpr long kMemoryGoalKiB = 32 * 1024;

struct TCommandRun {
    int status = -1;
    double seconds = 0;
    long peakKiB = 0; // the command's own peak resident size
};

// The program measured: the one built beside the bench, or another build's
// named by LINKBENCH_BENCH_BINARY (to compare two versions).
const char* LinkbenchBinary()
{
    const char* other = std::getenv("LINKBENCH_BENCH_BINARY");
    return other && *other ? other : LINKBENCH_BINARY;
}

// Runs linkbench with args, its output in logFile; waits for it alone, so
// the resource figures are its own.
TCommandRun RunLinkbench(const std::vector<std::string>& args, const std::string& logFile)
{
    std::vector<std::string> words{LinkbenchBinary()};
    words.insert(words.end(), args.begin(), args.end());
    TCommandRun run;
    {
        const TFd log = OpenChildOutput(logFile, true);
        const auto start = TClock::now();
        TChildProcess child(words, {.Stdout = log.Get(), .Stderr = log.Get()});
        const TChildEnd end = *child.Wait();
        run.seconds = Seconds(TClock::now() - start);
        run.status = end.Status;
        run.peakKiB = end.PeakKiB;
    }
    if (run.status != 0) {
        const std::string output = LoadFileToString(logFile);
        throw TError("linkbench failed (status " + std::to_string(run.status) + "):\n" +
                     output.substr(output.size() > 2000 ? output.size() - 2000 : 0));
    }
    return run;
}

// When the device logged each entry.
class TLogClock {
public:
    void Heard(const std::string& entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back({TClock::now(), entry});
    }
    bool Has(const std::string& prefix) const
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_)
            if (entry.second.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    std::size_t Count() const
    {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    // The command letters the device heard from entry from on, in order:
    // one a round trip.
    std::string CommandsFrom(std::size_t from) const
    {
        static const char* const kNotCommands[] = {"P stored", "P dropped",       "P failed",  "G sent",
                                                   "r to",     "L lists nothing", "C refused", "E refused"};
        std::lock_guard lock(mutex_);
        std::string letters;
        for (std::size_t i = from; i < entries_.size(); ++i) {
            const std::string& entry = entries_[i].second;
            const bool command = !entry.empty() && std::strchr("VCELGPDrKkS", entry[0]) &&
                                 (entry.size() == 1 || entry[1] == ' ');
            if (command && std::none_of(std::begin(kNotCommands), std::end(kNotCommands),
                                        [&](const char* not_) { return entry.rfind(not_, 0) == 0; }))
                letters += entry[0];
        }
        return letters;
    }
    // The time of the last entry that begins with prefix.
    TClock::time_point Last(const std::string& prefix) const
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (it->second.rfind(prefix, 0) == 0)
                return it->first;
        throw TError("the device never logged \"" + prefix + "\"");
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<TClock::time_point, std::string>> entries_;
};

bool SameFiles(const std::string& a, const std::string& b)
{
    if (fs::file_size(a) != fs::file_size(b))
        return false;
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    std::vector<char> ba(1 << 20), bb(1 << 20);
    bool same = fa && fb;
    while (same) {
        const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
        if (na == 0)
            break;
    }
    if (fa)
        std::fclose(fa);
    if (fb)
        std::fclose(fb);
    return same;
}

void Serial(const std::string& work)
{
    const std::string root = work + "/device", local = work + "/local";
    fs::create_directories(root);
    fs::create_directories(local);
    bench::WriteRandomFile(local + "/serial.bin", kSerialSize);

    TLogClock clock;
    TSimOptions options;
    options.root = root;
    options.paceSerial = true;
    options.onLog = [&clock](const std::string& entry) { clock.Heard(entry); };
    TDeviceSim sim(options);
    const std::string pty = sim.StartPty();
    const std::string log = work + "/serial.log";

    std::printf("serial, 115200 baud 8N1 (%.0f bytes/s each way), %lld KiB\n", kLineBytesPerSecond,
                static_cast<long long>(kSerialSize / 1024));
    std::printf("  %-4s %14s %14s %8s %12s\n", "", "block phase", "bound", "ratio", "command");

    const TCommandRun put = RunLinkbench({"-q", "-p", pty, "put", local + "/serial.bin"}, log);
    const double putBlocks = Seconds(clock.Last("P stored") - clock.Last("P serial.bin"));
    const double putRate = kSerialSize / putBlocks;
    std::printf("  %-4s %9.0f B/s %9.0f B/s %7.1f%% %10.2f s  (block phase %.2f s)%s\n", "put", putRate,
                kPutBound, 100 * putRate / kPutBound, put.seconds, putBlocks,
                putRate >= kGoal * kPutBound ? "" : "  BELOW GOAL");

    const TCommandRun get = RunLinkbench({"-q", "-p", pty, "get", "serial.bin", local + "/back.bin"}, log);
    const double getBlocks = Seconds(clock.Last("G sent") - clock.Last("G serial.bin"));
    const double getRate = kSerialSize / getBlocks;
    std::printf("  %-4s %9.0f B/s %9.0f B/s %7.1f%% %10.2f s  (block phase %.2f s)%s\n", "get", getRate,
                kGetBound, 100 * getRate / kGetBound, get.seconds, getBlocks,
                getRate >= kGoal * kGetBound ? "" : "  BELOW GOAL");
    std::printf(
        "  bounds: put 1029-byte CRC blocks, get 1028-byte checksum blocks, each + 1-byte ACK; goal %.0f%%\n",
        100 * kGoal);
    if (!SameFiles(local + "/serial.bin", root + "/serial.bin") ||
        !SameFiles(local + "/serial.bin", local + "/back.bin"))
        throw TError("serial copies differ from the original");

    // The whole command, as a user waits for it, in a folder two levels deep.
    fs::create_directories(root + "/DOCS/NOTES");
    std::printf("  whole command in \\DOCS\\NOTES (connect, listings, blocks, pauses) against the bound:\n");
    const auto whole = [&](const char* name, const std::vector<std::string>& args, double bound,
                           const std::string& first, const std::string& last) {
        const std::size_t from = clock.Count();
        const TCommandRun run = RunLinkbench(args, log);
        const double blocks = Seconds(clock.Last(last) - clock.Last(first));
        const std::string commands = clock.CommandsFrom(from);
        std::printf("  %-4s %8.2f s %7.1f%%  (block phase %.2f s %.1f%%)  %zu commands: %s\n", name,
                    run.seconds, 100 * kSerialSize / run.seconds / bound, blocks,
                    100 * kSerialSize / blocks / bound, commands.size(), commands.c_str());
    };
    whole("put", {"-q", "-p", pty, "put", local + "/serial.bin", "-d", "\\DOCS\\NOTES"}, kPutBound,
          "P serial.bin", "P stored");
    whole("get", {"-q", "-p", pty, "get", "\\DOCS\\NOTES\\serial.bin", local + "/deep.bin"}, kGetBound,
          "G serial.bin", "G sent");
    if (!SameFiles(local + "/serial.bin", root + "/DOCS/NOTES/serial.bin") ||
        !SameFiles(local + "/serial.bin", local + "/deep.bin"))
        throw TError("serial copies in the folder differ from the original");
}

// The reference: the same file through a plain loopback socket into a file.
double LoopbackCopySeconds(const std::string& from, const std::string& to)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw TError("cannot listen on 127.0.0.1");

    const auto start = TClock::now();
    std::thread receiver([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> buffer(64 * 1024);
        for (ssize_t n; (n = ::recv(peer, buffer.data(), buffer.size(), 0)) > 0;)
            if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n)
                break;
        ::close(out);
        ::close(peer);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw TError("cannot connect to 127.0.0.1");
    const int in = ::open(from.c_str(), O_RDONLY);
    std::vector<char> buffer(64 * 1024);
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t m =
                ::send(client, buffer.data() + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
            if (m <= 0)
                throw TError("loopback send failed");
            sent += m;
        }
    ::close(in);
    ::shutdown(client, SHUT_WR);
    receiver.join();
    const double seconds = Seconds(TClock::now() - start);
    ::close(client);
    ::close(listener);
    return seconds;
}

void Tcp(const std::string& work)
{
    const std::string root = work + "/device", local = work + "/local";
    fs::create_directories(root);
    fs::create_directories(local);
    const std::string original = local + "/big.bin";
    bench::WriteRandomFile(original, kTcpSize);

    TLogClock clock;
    TSimOptions options;
    options.root = root;
    options.onLog = [&clock](const std::string& entry) { clock.Heard(entry); };
    TDeviceSim sim(options);
    const std::string address = "127.0.0.1:" + std::to_string(sim.StartTcp());
    const std::string log = work + "/tcp.log";
    const double mib = kTcpSize / 1048576.0;

    std::printf("\nTCP/IP on 127.0.0.1, %.0f MiB\n", mib);
    std::printf("  %-9s %12s %10s %14s\n", "", "throughput", "time", "peak memory");
    const double reference = LoopbackCopySeconds(original, local + "/loopback.bin");
    fs::remove(local + "/loopback.bin");
    std::printf("  %-9s %7.1f MiB/s %8.2f s %14s\n", "loopback", mib / reference, reference, "-");

    // Over TCP/IP nothing acknowledges a put: the command ends when the last
    // byte is handed over, so the copy is timed until the device has stored it.
    const auto start = TClock::now();
    const TCommandRun put = RunLinkbench({"-q", "-H", address, "put", original}, log);
    if (!sim.WaitFor([&] { return clock.Has("P stored"); }, 60000))
        throw TError("the device never stored the file");
    const double stored = Seconds(clock.Last("P stored") - start);
    std::printf("  %-9s %7.1f MiB/s %8.2f s %9.1f MiB%s  (the command itself: %.2f s)\n", "put", mib / stored,
                stored, put.peakKiB / 1024.0, put.peakKiB < kMemoryGoalKiB ? "" : "  ABOVE GOAL",
                put.seconds);
    if (!SameFiles(original, root + "/big.bin"))
        throw TError("the device's copy differs from the original");

    const TCommandRun get = RunLinkbench({"-q", "-H", address, "get", "big.bin", local + "/back.bin"}, log);
    std::printf("  %-9s %7.1f MiB/s %8.2f s %9.1f MiB%s\n", "get", mib / get.seconds, get.seconds,
                get.peakKiB / 1024.0, get.peakKiB < kMemoryGoalKiB ? "" : "  ABOVE GOAL");
    if (!SameFiles(original, local + "/back.bin"))
        throw TError("the copy back differs from the original");
    std::printf("  whole commands (connect, listing, copy); memory goal under %ld MiB\n",
                kMemoryGoalKiB / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    // The program on its own, as the figures have always been taken.
    ::setenv("LINKBENCH_AGENT", "off", 1);
    const bool serial = argc < 2 || std::strcmp(argv[1], "tcp") != 0;
    const bool tcp = argc < 2 || std::strcmp(argv[1], "serial") != 0;
    std::string work = TempPath() + "linkbench-transfer-XXXXXX";
    if (!::mkdtemp(work.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    int status = 0;
    try {
        if (serial)
            Serial(work + "/serial");
        if (tcp)
            Tcp(work + "/tcp");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    fs::remove_all(work);
    return status;
}
