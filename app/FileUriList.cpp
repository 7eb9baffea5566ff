/*
 * Turns absolute local paths into clipboard and drag text, and such text back into paths. Both
 * writers encode through FileUri. Reading splits the text into lines, trims them and hands each
 * URI to LocalPathOfUri, which checks scheme and host before decoding the path. The GNOME reader
 * checks the first line itself and leaves the rest to ParseUriList, so one bad entry raises TError
 * for the whole list in either format.
 */
#include "app/FileUriList.h"

#include "platform/Error.h"
#include "platform/Utils.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// Takes an unsigned char because isalnum is undefined for the negative values a plain char can
// hold.
bool IsUnreserved(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string PercentDecoded(const std::string& text, const std::string& uri)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%41" just fits (0 + 2 < 3) and gives 4 * 16 + 1 =
        // 65, "A", while "%4" is refused.
        const int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            throw TError("Not a valid file address: " + uri);
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked after decoding, so that "%00" is caught as well as a raw NUL, at which C file calls
    // would cut the path short.
    if (decoded.find('\0') != std::string::npos)
        throw TError("Not a valid file address: " + uri);
    return decoded;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    // Runs one step past the end to store the last line, which may lack a newline. "a\r\n" gives
    // "a" and "", and empty text gives one empty line.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') {
            line += text[i];
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string FileUri(const std::string& absolutePath)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : absolutePath) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte) || c == '/') {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri;
}

std::string LocalPathOfUri(const std::string& uri)
{
    constexpr std::string_view kScheme = "file://";
    if (uri.size() < kScheme.size() || !std::equal(kScheme.begin(), kScheme.end(), uri.begin(),
                                                   [](char a, char b) { return a == std::tolower(b); }))
        throw TError("Only local files can be copied to the device: " + uri);
    const std::string rest = uri.substr(kScheme.size());
    const auto slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    if (slash == std::string::npos || !(host.empty() || host == "localhost"))
        throw TError("Only local files can be copied to the device: " + uri);
    return PercentDecoded(rest.substr(slash), uri);
}

std::string UriListText(const std::vector<std::string>& absolutePaths)
{
    std::string text;
    for (const std::string& path : absolutePaths)
        text += FileUri(path) + "\r\n";
    return text;
}

std::string GnomeCopiedFilesText(const std::vector<std::string>& absolutePaths)
{
    std::string text = "copy";
    for (const std::string& path : absolutePaths)
        text += "\n" + FileUri(path);
    return text;
}

std::vector<std::string> ParseUriList(const std::string& text)
{
    std::vector<std::string> paths;
    for (const std::string& line : Lines(text)) {
        const std::string uri = Trimmed(line);
        if (!uri.empty() && uri[0] != '#')
            paths.push_back(LocalPathOfUri(uri));
    }
    return paths;
}

std::vector<std::string> ParseGnomeCopiedFiles(const std::string& text)
{
    std::vector<std::string> lines = Lines(text);
    // Another first line gives an empty list, not an error.
    if (lines.empty() || (Trimmed(lines[0]) != "copy" && Trimmed(lines[0]) != "cut"))
        return {};
    std::string rest;
    for (std::size_t i = 1; i < lines.size(); ++i)
        rest += lines[i] + "\n";
    return ParseUriList(rest);
}
