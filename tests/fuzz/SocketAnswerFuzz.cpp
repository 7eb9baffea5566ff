// Answers over TCP/IP as a device may send them: a 4-byte length and what
// follows, cut off anywhere. The first byte picks what the program asks for
// (its lowest bit set: a file, which lands in a folder of its own; clear: an
// answer packet); the rest is what the device sends before it closes.

#include "tests/fuzz/FuzzCheck.h"

#include "link/Host.h"
#include "link/XModemServer.h"
#include "platform/Error.h"
#include "platform/Fd.h"
#include "platform/Thread.h"
#include "platform/Utils.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class TQuietHost : public THost {
public:
    // The copy runs as a worker: serve its reports until it has finished.
    TDialogResult ShowProgress(const std::string&, bool) override
    {
        finished_ = false;
        while (!finished_)
            sync_.ServeFor(50);
        return TDialogResult::Ok;
    }
    void ReportProgress(const std::string&, TReportKind kind, std::int64_t, std::int64_t,
                        TProgressUnit) override
    {
        if (kind == TReportKind::Finished)
            finished_ = true;
    }
    void AppendLog(const std::string&) override { }
    void ProcessMessages() override { }
    TSyncQueue& SyncQueue() override { return sync_; }

private:
    TSyncQueue sync_;
    bool finished_ = false;
};

// The device's side: a listener on 127.0.0.1, made once.
struct TDeviceSide {
    TFd listener;
    std::string address;
    std::string folder;

    TDeviceSide()
    {
        listener.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        Require(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                    ::listen(listener.Get(), 4) == 0 &&
                    ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&at), &length) == 0,
                "a loopback listener");
        address = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
        std::string pattern = TempPath() + "linkbench-fuzz-XXXXXX";
        Require(::mkdtemp(pattern.data()) != nullptr, "a folder for the files");
        folder = pattern + "/";
    }
    ~TDeviceSide() { std::filesystem::remove_all(folder); }

    // Sends the answer and closes the sending side; the connection stays open
    // until the program is done, so what it sends meanwhile is never refused.
    TFd Answer(std::string_view bytes) const
    {
        TFd peer(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        Require(peer.Valid(), "the program connects");
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::send(peer.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            Require(n > 0, "the answer fits the socket's buffers");
            done += static_cast<std::size_t>(n);
        }
        ::shutdown(peer.Get(), SHUT_WR);
        return peer;
    }

    static void Close(TFd peer)
    {
        // At once, without a TIME_WAIT: a long run makes many connections.
        const linger now{1, 0};
        ::setsockopt(peer.Get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
};

std::size_t FilesIn(const std::string& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TDeviceSide device;
    if (size == 0)
        return 0;
    const bool getFile = data[0] & 1;
    const std::string_view answer = Bytes(data + 1, size - 1);
    const std::string target = device.folder + "copy.bin";
    const std::string older = "the file the copy would replace";
    SaveStringToFile(older, target);

    TQuietHost host;
    TXModemServer server(host);
    server.Open("TCP/IP", device.address);
    TFd peer = device.Answer(answer);
    std::string received;
    bool completed = false;
    try {
        if (getFile) {
            completed = server.GetFile("copy.bin", target, 0);
        } else {
            received = server.ReceivePacket(2000);
            completed = true;
        }
    } catch (const TError& e) {
        Require(std::string_view(e.what()).substr(0, 7) == "Error (", "a failure reads like the link's");
    }
    TDeviceSide::Close(std::move(peer));

    // What was announced and arrived is what the program has; anything else
    // is a failure that leaves the older file as it was, and nothing beside it.
    const std::string kept = LoadFileToString(target);
    if (completed) {
        Require(answer.size() >= 4, "a length came");
        const std::string& got = getFile ? kept : received;
        std::uint32_t announced = 0;
        for (int i = 3; i >= 0; --i)
            announced = announced << 8 | static_cast<std::uint8_t>(answer[i]);
        Require(got.size() == announced, "exactly the announced length arrived");
        Require(answer.substr(4, got.size()) == got, "it holds the answer's bytes");
    } else {
        Require(kept == older, "a failed copy keeps the older file");
    }
    Require(FilesIn(device.folder) == 1, "nothing is left beside the target");
    return 0;
}
