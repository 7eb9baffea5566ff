/*
 * Resolves paths as text, without asking the device. Normalising and splitting both go through
 * DevicePathParts, so they take any spelling; JoinDevicePath expects a directory that is
 * normalised already.
 */
#include "app/DevicePath.h"

std::vector<std::string> DevicePathParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    // One more turn with a separator ends the last part.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        const char c = i < path.size() ? path[i] : '\\';
        if (c != '\\' && c != '/') {
            part += c;
            continue;
        }
        // "/A//B/../C" gives A and C: ".." drops B, and the empty part between the doubled
        // separators is ignored.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    return parts;
}

std::string NormalizeDevicePath(const std::string& path)
{
    std::string result;
    for (const std::string& part : DevicePathParts(path))
        result += "\\" + part;
    return result.empty() ? "\\" : result;
}

TDevicePath SplitDevicePath(const std::string& path)
{
    const std::string normal = NormalizeDevicePath(path);
    if (normal == "\\")
        return {"\\", ""};
    const auto cut = normal.rfind('\\');
    // In "\DOCS" the only separator is the root itself and must stay; "\A\B" gives "\A" and "B".
    return {cut == 0 ? "\\" : normal.substr(0, cut), normal.substr(cut + 1)};
}

std::string JoinDevicePath(const TDevicePath& path)
{
    if (path.Name.empty())
        return path.Directory;
    // The root already ends in the separator, so it is left out.
    return (path.Directory == "\\" ? "" : path.Directory) + "\\" + path.Name;
}
