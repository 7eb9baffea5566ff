#pragma once
// The device's file server: the commands the program sends, each a command
// byte and the packets that follow it.
//
// A command the device cannot or will not carry out (a name that is not a
// plain name, a path that leaves the served folder or names no directory, a
// file that does not exist, a command of the other mode) is refused at its
// packet: NAK on the serial line, a closed connection on TCP.

#include "sim/PacketLink.h"

#include <functional>
#include <optional>
#include <string>

namespace sim {

class TDeviceState;

class TCommandServer {
public:
    TCommandServer(TDeviceState& device, TPacketLink& link) : device_(device), link_(link) { }

    // Carries out the command that begins with this byte.
    void Handle(char command);

private:
    void Version();
    void ChangeDir();
    void LegacyCommand();
    void List();
    void GetFile();
    void PutFile();
    void DeleteFile();
    void RenameFile();
    void SendKey();
    void Kill();
    void Screen();
    // The hang-up fault: the connection ends before the command is carried out.
    void HangUpIfAsked(const std::string& command);

    // Receives a packet and runs step on its data; a TError from step
    // refuses the packet, and nullopt tells the command is off.
    std::optional<std::string> Receive(const std::string& command,
                                       const std::function<void(const std::string&)>& step);
    void CarryOutLegacy(const std::string& text);

    TDeviceState& device_;
    TPacketLink& link_;
};

} // namespace sim
