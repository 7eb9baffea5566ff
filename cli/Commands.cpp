/*
 * Turns a command's name into the function that runs it in a session, by exact match in one fixed
 * table.
 */
#include "cli/Commands.h"

#include <map>

TCommand FindCommand(const std::string& name)
{
    // No mount or agent here: their functions take no session and return an exit status, so they
    // don't fit TCommand, and looking them up gives null.
    static const std::map<std::string, TCommand> commands = {
        {"ports", RunPorts},     {"version", RunVersion},
        {"ls", RunList},         {"get", RunGet},
        {"put", RunPut},         {"rm", RunRemove},
        {"mv", RunMove},         {"screenshot", RunScreenshot},
        {"key", RunKey},         {"kill", RunKill},
        {"upgrade", RunUpgrade}, {"compress", RunCompress},
        {"umount", RunUnmount},  {"doctor", RunDoctor},
    };
    const auto found = commands.find(name);
    return found == commands.end() ? nullptr : found->second;
}
