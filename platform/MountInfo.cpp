/*
 * Reads the kernel's mount table line by line into mount points and types; a table that cannot be
 * opened gives an empty list.
 */
#include "platform/MountInfo.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// mountinfo writes a space, tab, newline and backslash in octal.
std::string Unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // For "\040" the digits 040 are octal for 32, a space; i moves past them. A backslash with
        // fewer than three characters after it is kept.
        if (field[i] == '\\' && i + 3 < field.size()) {
            text += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

} // namespace

std::vector<TMountEntry> MountEntries()
{
    std::vector<TMountEntry> entries;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        // id parent major:minor root point options [optional...] - type source ...
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field, type;
        fields >> id >> parent >> device >> root >> point;
        // The optional fields vary in number, so the type is found by the lone "-" before it.
        while (fields >> field && field != "-") {
        }
        fields >> type;
        // Unescaped only after the split, since a decoded space would have cut the point in two.
        entries.push_back({Unescaped(point), type});
    }
    return entries;
}
