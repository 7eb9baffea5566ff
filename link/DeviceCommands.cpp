// The device commands of TXModemServer: directories, listings, copies both
// ways, delete, rename, keys, kill and the screen.

#include "link/XModemServer.h"

#include "link/DirectoryAnswer.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "link/Host.h"
#include "platform/ReplacingFile.h"
#include "platform/Stream.h"
#include "platform/Thread.h"
#include "platform/Utils.h"
#include "link/TcpTransfer.h"
#include "link/YModemRX.h"
#include "link/YModemTX.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kScreenSize = 38912;
// Copies over TCP/IP go between socket and disk a buffer at a time.
constexpr std::size_t kSocketBuffer = 64 * 1024;

// Driver files go by another name on the device.
std::string DeviceName(const std::string& remoteName, const std::string& localPath)
{
    static const std::pair<const char*, const char*> kDrivers[] = {
        {"SHXLCD.DLL", "ddi.dll"},
        {"KAPHTOUCH.DLL", "touch.dll"},
        {"KBDENGUS1.DLL", "keybddr.dll"},
    };
    const std::string local = UpperCase(ExtractFileName(localPath));
    for (const auto& [from, to] : kDrivers)
        if (local == from)
            return to;
    return remoteName;
}

// The size of a local file that can be announced to the device. Only a
// regular file has one: a pipe would block the open (and the user interface)
// until a writer comes, and a device file announces 0 and may never end.
std::uint32_t SendableFileSize(TXModemServer& server, const std::string& localPath)
{
    struct stat st {};
    std::string error;
    const int fd = ::open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0)
        error = SystemErrorText(errno);
    else if (S_ISDIR(st.st_mode))
        error = SystemErrorText(EISDIR);
    else if (!S_ISREG(st.st_mode))
        error = "not a regular file";
    if (fd >= 0)
        ::close(fd);
    if (!error.empty())
        server.Fail("Unable to open file " + localPath + ": " + error);
    if (st.st_size > 0xFFFFFFFF)
        server.Fail("File too large to send (over 4 GiB): " + localPath);
    return static_cast<std::uint32_t>(st.st_size);
}

} // namespace

// The transfer pattern: the worker runs while the progress dialog shows, and
// is waited for before its outcome is read.
template <typename Worker, typename... Args>
bool TXModemServer::RunTransfer(const std::string& caption, Args&&... args)
{
    TStarted<Worker> worker(host_.SyncQueue(), Port(), std::forward<Args>(args)...);
    RunWorker(worker, caption);
    transferFailure_ = worker->Failure();
    return worker->Success();
}

// A TCP/IP copy runs as a worker too; one stopped inside its packet leaves
// the device expecting the rest, so the connection is closed cleanly.
template <typename Worker, typename... Args>
bool TXModemServer::RunTcpTransfer(const std::string& caption, Args&&... args)
{
    TStarted<Worker> worker(host_.SyncQueue(), socket_, ProgressFn(), std::forward<Args>(args)...,
                            kSocketSilenceMs);
    RunWorker(worker, caption);
    transferFailure_ = worker->Failure();
    if (worker->OutOfStep()) {
        Log("Connection closed: the copy stopped half-way");
        Close();
    }
    return worker->Success();
}

void TXModemServer::ChangeDir(std::string path)
{
    CheckReady();
    path += "\\";
    while (path.find("\\\\") != std::string::npos)
        path = ReplaceAll(path, "\\\\", "\\");
    Log("Change current dir to " + path);
    if (TesselMode) {
        SendCommand('C');
        SendPacket(path);
        return;
    }
    PurgeCom(Port());
    SendCommand('E');
    SendPacket("HOME " + ReplaceAll(path, "\\", " "));
}

void TXModemServer::ListDir(const std::string& path, TItemList& entries)
{
    CheckReady();
    entries.clear();
    ChangeDir(path);
    Log("Get list of files from device");
    SendCommand('L');
    Sleep(300);
    const TDirectoryAnswer answer = ParseDirectoryAnswer(ReceivePacket(2000), TesselMode);
    for (const TDirectoryRecord& record : answer.Records)
        entries.push_back(std::make_unique<TTesselObject>(this, record.Name, record.Size, record.Kind));
    if (answer.CutShort)
        Log("Directory listing cut short: last entry dropped");
}

bool TXModemServer::GetFile(const std::string& remoteName, const TReceiveTarget& target,
                            std::int64_t expectedSize)
{
    CheckReady();
    const std::string shortName = ExtractFileName(remoteName);
    Log("Requesting file " + shortName);
    SendCommand('G');
    SendPacket(remoteName);
    Log("Copying " + shortName);
    if (IsTcp())
        return RunTcpTransfer<TTcpReceive>("Copying " + shortName, target);
    const bool success =
        RunTransfer<TYModemRX>("Copying " + shortName, expectedSize, ProgressFn(), target);
    Sleep(500);
    return success;
}

bool TXModemServer::PutFile(const std::string& remoteName, const std::string& localPath)
{
    const std::string name = DeviceName(remoteName, localPath);
    CheckReady();
    // Checked before the command goes out, so a bad local file never leaves
    // the device waiting for data.
    const std::uint32_t size = SendableFileSize(*this, localPath);
    Log("Sending PUT command");
    SendCommand('P');
    SendPacket(name + '\0' + EncodeLE32(size));
    Log("Copying " + ExtractFileName(name));
    if (IsTcp())
        return RunTcpTransfer<TTcpSend>("Copying " + name, localPath);
    const bool success = RunTransfer<TYModemTX>("Copying " + name, ProgressFn(), localPath);
    Sleep(1000);
    return success;
}

void TXModemServer::DeleteFile(const std::string& name)
{
    CheckReady();
    if (TesselMode) {
        SendCommand('D');
        SendPacket(name);
        Sleep(1000);
        return;
    }
    SendCommand('E');
    SendPacket("'" + name + "' PURGE");
}

void TXModemServer::RenameFile(const std::string& oldName, const std::string& newName)
{
    CheckReady();
    SendCommand('r');
    SendPacket(oldName);
    SendPacket(newName);
    Sleep(1000);
}

void TXModemServer::SendKey(std::uint32_t charCode, std::uint32_t keyData)
{
    CheckReady();
    SendCommand('K');
    SendPacket(EncodeLE32(charCode) + EncodeLE32(keyData));
}

void TXModemServer::Kill()
{
    CheckReady();
    // The bare byte, without drain or pause: the server stops on it.
    if (IsTcp())
        SocketSend("k");
    else
        WriteCom(Port(), "k");
    host_.ShowMessage("Message", "Orvane Tessel Linkbench killed");
}

bool TXModemServer::CaptureScreen(const TReceiveTarget& target)
{
    CheckReady();
    Log("Capturing screen");
    SendCommand('S');
    Sleep(1000);
    if (IsTcp())
        return RunTcpTransfer<TTcpReceive>("Receiving Screen", target);
    const bool success =
        RunTransfer<TYModemRX>("Receiving Screen", kScreenSize, ProgressFn(), target);
    Log("Screen received");
    return success;
}
