#include "sim/LineServer.h"

#include "sim/BootLoader.h"
#include "sim/CommandServer.h"
#include "sim/DeviceState.h"
#include "platform/Deadline.h"
#include "platform/Error.h"
#include "sim/Line.h"
#include "sim/PacketLink.h"
#include "sim/WireClock.h"

#include <optional>

namespace sim {

namespace {

// Waiting for the next command has no end of its own; stopping ends it.
constexpr int kIdleWaitMs = 3600 * 1000;

// An upgrade's dialogue sends "R" and, after telling the user to hold ON and
// press Reset, "V"; the file server knows neither letter as an upgrade's.
constexpr int kResetAskWindowMs = 3000;

// The next command byte the device is to act on, or -1 when it drops it.
int NextCommand(TDeviceState& device, TLine& line)
{
    const int command = line.ReadByte(kIdleWaitMs);
    if (command < 0 || device.Faults().silent != 0)
        return -1;
    if (TSimFaults::Take(device.Faults().ignoreCommands)) {
        device.Log("command byte ignored by fault");
        return -1;
    }
    return command;
}

// A command that fails on the device's side ends; the device goes on
// serving. On TCP the rest of the command's packets may still be on their
// way and nothing marks where they end, so the connection goes too.
template <typename TServer>
void CarryOut(TDeviceState& device, TServer& server, int command, bool socket)
{
    try {
        server.Handle(static_cast<char>(command));
    } catch (const TError& error) {
        device.Log(std::string("command failed: ") + error.what());
        if (socket)
            throw TLineClosed("lost track of the packets after a failed command");
    }
}

} // namespace

void ServeSerialLine(TDeviceState& device, TLine& line)
{
    TSerialLink link(line, device);
    TCommandServer commands(device, link);
    TBootLoader bootLoader(device, line);
    const int userResetMs = device.Options().userResetMs;
    // From when an upgrade's "R" reached the file server.
    std::optional<TDeadline> resetWindow;
    for (;;) {
        const int command = NextCommand(device, line);
        // A killed server no longer listens, but the line stays up.
        if (command < 0 || device.Killed())
            continue;
        const auto lock = device.CommandLock();
        if (!device.UpgradeMode() && userResetMs > 0) {
            if (command == 'R') {
                resetWindow = TDeadline(kResetAskWindowMs);
                device.Log("R: an upgrade asks the user to reset the device");
                continue;
            }
            if (command == 'V' && resetWindow && !resetWindow->Expired()) {
                resetWindow.reset();
                line.Pause(userResetMs);
                device.Log("the user holds ON and presses Reset");
                device.SetUpgradeMode(true);
                CarryOut(device, bootLoader, 'R', false);
            }
        }
        if (device.UpgradeMode())
            CarryOut(device, bootLoader, command, false);
        else
            CarryOut(device, commands, command, false);
    }
}

void ServeTcpLine(TDeviceState& device, TLine& line)
{
    TTcpLink link(line, device);
    TCommandServer commands(device, link);
    for (;;) {
        if (device.Killed())
            throw TLineClosed("the device's server was stopped");
        if (device.UpgradeMode())
            throw TLineClosed("the boot loader has no network");
        const int command = NextCommand(device, line);
        if (command < 0)
            continue;
        const auto lock = device.CommandLock();
        CarryOut(device, commands, command, true);
    }
}

} // namespace sim
