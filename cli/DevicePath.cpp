/*
 * Takes device paths apart and puts them together; splitting normalizes its input first, while
 * joining trusts its parts as given.
 */
#include "DevicePath.h"

std::string NormalizeDevicePath(const std::string& path)
{
    std::string result;
    bool separator = true; // a leading separator is implied
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            separator = true;
            continue;
        }
        // Written only once a name follows, so runs collapse and a trailing separator vanishes:
        // a//b/ becomes \a\b.
        if (separator)
            result += '\\';
        separator = false;
        result += c;
    }
    return result.empty() ? "\\" : result;
}

TDevicePath SplitDevicePath(const std::string& path)
{
    const std::string normal = NormalizeDevicePath(path);
    if (normal == "\\")
        return {"\\", ""};
    const auto cut = normal.rfind('\\');
    return {cut == 0 ? "\\" : normal.substr(0, cut), normal.substr(cut + 1)};
}

std::string JoinDevicePath(const TDevicePath& path)
{
    if (path.Name.empty())
        return path.Directory;
    // The root is itself a separator, so it is dropped here to avoid doubling it.
    return (path.Directory == "\\" ? "" : path.Directory) + "\\" + path.Name;
}
