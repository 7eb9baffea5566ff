#include "sim/CommandServer.h"

#include "sim/DeviceState.h"
#include "sim/DirectoryRecords.h"
#include "sim/Line.h"
#include "platform/Error.h"
#include "sim/ScreenBitmap.h"
#include "platform/WireBytes.h"

#include <cstdio>

namespace sim {

namespace {

// The mask undoes the sign extension of a negative char, so the text has two digits and fits the
// buffer.
std::string Hex(int byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte & 0xFF);
    return text;
}

// Bytes a stray end of an earlier exchange leaves behind; not worth a log line.
bool IsLeftover(char byte)
{
    return byte == 0x00 || byte == 0x04 || byte == 0x06 || byte == 0x15 || byte == 0x18;
}

// A name shown in the log with what cannot be printed made visible.
std::string Shown(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        // A line feed appears as \x0A; bytes from 0x80 up pass unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            shown += "\\x" + Hex(c).substr(2);
        else
            shown += c;
    }
    return shown;
}

// Raises TError when the command belongs to the other kind of device, so it must run inside a step
// of Receive and before anything is changed.
void RequireMode(bool legacyCommand, bool legacyDevice)
{
    if (legacyCommand != legacyDevice)
        throw TError(legacyDevice ? "not a command of the calculator" : "not a command of the Tessel");
}

} // namespace

// Case matters: K and k, like R and r, are different letters here.
void TCommandServer::Handle(char command)
{
    switch (command) {
    case 'V':
        Version();
        break;
    case 'C':
        ChangeDir();
        break;
    case 'E':
        LegacyCommand();
        break;
    case 'L':
        List();
        break;
    case 'G':
        GetFile();
        break;
    case 'P':
        PutFile();
        break;
    case 'D':
        DeleteFile();
        break;
    case 'r':
        RenameFile();
        break;
    case 'K':
        SendKey();
        break;
    case 'k':
        Kill();
        break;
    case 'S':
        Screen();
        break;
    default:
        if (!IsLeftover(command))
            device_.Log("unknown command " + Hex(command));
    }
}

std::optional<std::string> TCommandServer::Receive(const std::string& command,
                                                   const std::function<void(const std::string&)>& step)
{
    // The result of the step tells the link whether to accept the packet, so the command's work is
    // done before the program hears of success.
    return link_.ReceivePacket([&](const std::string& data) {
        try {
            step(data);
            return true;
        } catch (const TError& error) {
            device_.Log(command + " refused: " + error.what());
            return false;
        }
    });
}

// Must be called before the change it guards, since the exception is what keeps that change from
// happening.
void TCommandServer::HangUpIfAsked(const std::string& command)
{
    if (TSimFaults::Take(device_.Faults().hangUp))
        throw TLineClosed(command + " not carried out: the device hung up by fault");
}

void TCommandServer::Version()
{
    device_.Log("V");
    link_.SendPacket(device_.Options().version);
}

void TCommandServer::ChangeDir()
{
    Receive("C", [&](const std::string& path) {
        device_.Log("C " + Shown(path));
        RequireMode(false, device_.Options().legacy);
        device_.Files().ChangeDir(path);
        // Reached only when the change of folder succeeded, so a refused path is not recorded.
        device_.RecordCurrentDir();
    });
}

void TCommandServer::LegacyCommand()
{
    Receive("E", [&](const std::string& text) {
        device_.Log("E " + Shown(text));
        // Recorded before the mode check, so the record also holds commands that are then refused.
        device_.RecordLegacyCommand(text);
        RequireMode(true, device_.Options().legacy);
        CarryOutLegacy(text);
    });
}

void TCommandServer::CarryOutLegacy(const std::string& text)
{
    static const std::string kHome = "HOME";
    static const std::string kPurge = "' PURGE";
    // The word must end or be followed by a blank, so "HOMEX" is not taken for it.
    if (text.compare(0, kHome.size(), kHome) == 0 &&
        (text.size() == kHome.size() || text[kHome.size()] == ' ')) {
        // "HOME" and the path from the root with blanks for separators.
        std::vector<std::string> components;
        // For "HOME A B", from starts at 4, on a blank, and adds nothing; then 5 gives "A", 7
        // gives "B" and 9 ends the loop. Doubled blanks add no empty component, and "HOME" alone
        // leaves the list empty.
        std::size_t from = kHome.size();
        while (from < text.size()) {
            const std::size_t cut = std::min(text.find(' ', from), text.size());
            if (cut > from)
                components.push_back(text.substr(from, cut - from));
            from = cut + 1;
        }
        device_.Files().ChangeDir(components);
        device_.RecordCurrentDir();
        return;
    }
    // The ending has 7 characters and the opening quote is one more, so a longer text has a name
    // of at least one character. "'AB' PURGE" has 10, which leaves 2 for "AB".
    if (text.size() > kPurge.size() + 1 && text[0] == '\'' &&
        text.compare(text.size() - kPurge.size(), kPurge.size(), kPurge) == 0) {
        device_.Files().DeleteFile(text.substr(1, text.size() - kPurge.size() - 1));
        return;
    }
    throw TError("unknown command text");
}

void TCommandServer::List()
{
    device_.Log("L");
    std::string answer;
    // A failure here still leads to an answer, an empty packet, because there is no packet from
    // the program to refuse.
    try {
        answer = DirectoryAnswer(device_.Files().List(), device_.Options().legacy, link_.PacketLimit());
    } catch (const TError& error) {
        device_.Log("L lists nothing: " + std::string(error.what()));
    }
    link_.SendPacket(answer);
}

void TCommandServer::GetFile()
{
    std::string content;
    if (!Receive("G", [&](const std::string& name) {
            device_.Log("G " + Shown(name));
            // Reading the whole file inside the step lets a missing or unreadable one be refused
            // at its name, before any contents are sent.
            content = device_.Files().ReadFile(name);
            if (content.size() > 0xFFFFFFFFu)
                throw TError("too large to send");
        }))
        return;
    if (link_.SendContents(content))
        device_.Log("G sent " + std::to_string(content.size()) + " bytes");
}

void TCommandServer::PutFile()
{
    std::optional<TNewFile> file;
    std::uint32_t size = 0;
    std::string name;
    if (!Receive("P", [&](const std::string& data) {
            // The name, a zero byte and the 4-byte size.
            if (data.size() < 6 || data[data.size() - 5] != '\0')
                throw TError("not a put packet");
            name = data.substr(0, data.size() - 5);
            size = DecodeLE32(std::string_view(data).substr(data.size() - 4));
            device_.Log("P " + Shown(name) + " " + std::to_string(size));
            file.emplace(device_.Files().CreateFile(name));
        }))
        return;
    std::uint32_t received = 0;
    bool alter = size > 0 && TSimFaults::Take(device_.Faults().alterPut);
    const bool done = link_.ReceiveContents(size, [&](std::string_view bytes) {
        if (alter && !bytes.empty()) {
            std::string changed(bytes);
            changed[0] = static_cast<char>(~changed[0]);
            file->Write(changed);
            alter = false;
        } else {
            file->Write(bytes);
        }
        received += static_cast<std::uint32_t>(bytes.size());
    });
    if (!done)
        return;
    HangUpIfAsked("P");
    if (TSimFaults::Take(device_.Faults().dropPut)) {
        device_.Log("P dropped " + Shown(name) + " by fault");
        return;
    }
    try {
        file->Commit();
        device_.Log("P stored " + Shown(name) + ", " + std::to_string(received) + " bytes");
    } catch (const TError& error) {
        device_.Log("P failed: " + std::string(error.what()));
    }
}

void TCommandServer::DeleteFile()
{
    Receive("D", [&](const std::string& name) {
        device_.Log("D " + Shown(name));
        RequireMode(false, device_.Options().legacy);
        // Comes after the mode check, so a command of the wrong mode is refused and does not use
        // up the fault.
        HangUpIfAsked("D");
        device_.Files().DeleteFile(name);
    });
}

void TCommandServer::RenameFile()
{
    // Carries the old name from the first packet to the second. The entry is checked at the first,
    // so a bad old name ends the command before the new one is awaited.
    std::string oldName;
    if (!Receive("r", [&](const std::string& name) {
            device_.Log("r " + Shown(name));
            device_.Files().CheckEntry(name);
            oldName = name;
        }))
        return;
    Receive("r", [&](const std::string& newName) {
        device_.Log("r to " + Shown(newName));
        HangUpIfAsked("r");
        device_.Files().Rename(oldName, newName);
    });
}

void TCommandServer::SendKey()
{
    Receive("K", [&](const std::string& data) {
        // The exact size also guarantees each DecodeLE32 below its four bytes. The first four are
        // the character code, so 41 00 00 00 is logged as 65, and the last four are the key data.
        if (data.size() != 8)
            throw TError("a key is 8 bytes, not " + std::to_string(data.size()));
        const TSimKey key{DecodeLE32(data), DecodeLE32(std::string_view(data).substr(4))};
        device_.Log("K " + std::to_string(key.charCode) + " " + std::to_string(key.keyData));
        device_.RecordKey(key);
    });
}

void TCommandServer::Kill()
{
    device_.Log("k");
    // Only the record changes; this command reads no packet and sends none.
    device_.RecordKill();
}

void TCommandServer::Screen()
{
    device_.Log("S");
    // Sent without a name packet or a mode check, so both kinds of device answer it.
    link_.SendContents(ScreenBitmap());
}

} // namespace sim
