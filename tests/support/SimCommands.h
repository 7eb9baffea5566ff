#pragma once
// What the simulated device was sent, as tests of the windows and of their
// logic read it: the commands since the last look, without the serial probe
// and the transfers' own lines.

#include "sim/DeviceSim.h"

#include <string>
#include <vector>

// The commands logged since seen, once at least count have arrived (over
// TCP/IP a command without an answer may still be on its way); seen moves to
// the end of the log.
inline std::vector<std::string> CommandsSince(const TDeviceSim& sim, std::size_t& seen, std::size_t count = 0)
{
    std::vector<std::string> commands;
    // The caller compares what arrived; a time-out shows there.
    static_cast<void>(sim.WaitFor(
        [&] {
            const std::vector<std::string> log = sim.CommandLog();
            commands.assign(log.begin() + static_cast<long>(seen), log.end());
            std::erase_if(commands, [](const std::string& line) {
                return line == "V" || line.starts_with("P stored") || line.starts_with("G sent");
            });
            return commands.size() >= count;
        },
        10000));
    seen = sim.CommandLog().size();
    return commands;
}
