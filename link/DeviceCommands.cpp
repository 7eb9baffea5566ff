// The device commands of TXModemServer: directories, listings, copies both
// ways, delete, rename, keys, kill and the screen.

#include "link/XModemServer.h"

#include "link/DirectoryAnswer.h"
#include "link/Host.h"
#include "platform/Clock.h"
#include "platform/Fd.h"
#include "platform/Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The device's server does not say when it has done a command; these pauses
// give it time before anything else reaches it.
// To read the directory before its listing is asked for.
constexpr int kListingPauseMs = 300;
// To remove or rename a file in its file system.
constexpr int kFileChangePauseMs = 1000;
// To take the picture of its screen before sending it.
constexpr int kScreenPauseMs = 1000;

// A local file as it can be announced to the device. Only a regular file
// has a size: a pipe would block the open (and the user interface) until a
// writer comes, and a device file announces 0 and may never end.
TLocalFile SendableFile(TXModemServer& server, const std::string& localPath)
{
    struct stat st { };
    std::string error;
    const TFd fd(::open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
        error = SystemErrorText(errno);
    else if (S_ISDIR(st.st_mode))
        error = SystemErrorText(EISDIR);
    else if (!S_ISREG(st.st_mode))
        error = "not a regular file";
    if (!error.empty())
        server.Fail("Unable to open file " + localPath + ": " + error);
    return {localPath, ExtractFileName(localPath), st.st_size};
}

} // namespace

std::string TXModemServer::StoredName(const std::string& remoteName, const std::string& localPath)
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
    Link().Purge();
    SendCommand('E');
    SendPacket("HOME " + ReplaceAll(path, "\\", " "));
}

void TXModemServer::ListDir(const std::string& path, std::vector<TDeviceEntry>& entries)
{
    CheckReady();
    entries.clear();
    ChangeDir(path);
    Log("Get list of files from device");
    SendCommand('L');
    Pause(kListingPauseMs);
    TDirectoryAnswer answer = ParseDirectoryAnswer(ReceivePacket(2000), TesselMode);
    entries = std::move(answer.Records);
    if (answer.CutShort)
        Log("Directory listing cut short: last entry dropped");
}

bool TXModemServer::GetFile(const std::string& remoteName, const TReceiveTarget& target,
                            std::int64_t expectedSize, const std::string& caption)
{
    CheckReady();
    const std::string shortName = ExtractFileName(remoteName);
    Log("Requesting file " + shortName);
    SendCommand('G');
    SendPacket(remoteName);
    const std::string shown = caption.empty() ? "Copying " + shortName : caption;
    Log(shown);
    return CopyEnded(Link().ReceiveFile(shown, target, expectedSize));
}

bool TXModemServer::PutFile(const std::string& remoteName, const std::string& localPath)
{
    CheckReady();
    return PutFile(remoteName, SendableFile(*this, localPath));
}

bool TXModemServer::PutFile(const std::string& remoteName, const TLocalFile& file)
{
    const std::string name = StoredName(remoteName, file.Name);
    CheckReady();
    // Checked before the command goes out, so a bad local file never leaves
    // the device waiting for data.
    if (file.Size > kMaxSendableSize)
        Fail("File too large to send (over 4 GiB): " + file.Path);
    Log("Sending PUT command");
    SendCommand('P');
    SendPacket(name + '\0' + EncodeLE32(static_cast<std::uint32_t>(file.Size)));
    Log("Copying " + ExtractFileName(name));
    return CopyEnded(Link().SendFile("Copying " + name, file));
}

void TXModemServer::DeleteFile(const std::string& name)
{
    CheckReady();
    if (TesselMode) {
        SendCommand('D');
        SendPacket(name);
        Pause(kFileChangePauseMs);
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
    Pause(kFileChangePauseMs);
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
    OnLink([](TPacketLink& link) { link.SendByte('k'); });
}

bool TXModemServer::CaptureScreen(const TReceiveTarget& target)
{
    CheckReady();
    Log("Capturing screen");
    SendCommand('S');
    Pause(kScreenPauseMs);
    return CopyEnded(Link().ReceiveScreen(target));
}
