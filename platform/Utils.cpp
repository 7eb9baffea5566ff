/*
 * Works on strings and whole files without keeping state between calls, so the functions can be
 * called in any order. The file functions move bytes unchanged, in binary mode, and report a
 * failed open as a TError with the text for errno. SameText compares through UpperCase, so both
 * treat letters alike.
 */
#include "platform/Utils.h"

#include "platform/Error.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

std::string ReplaceAll(const std::string& source, const std::string& pattern, const std::string& replacement)
{
    // An empty pattern is found at once without moving from, so the loop below would never end.
    if (pattern.empty())
        return source;
    std::string result;
    std::size_t from = 0;
    // Replacing "aa" by "b" in "aaa": the match at 0 moves from to 2, and the tail "a" completes
    // "ba".
    for (std::size_t at; (at = source.find(pattern, from)) != std::string::npos; from = at + pattern.size())
        result.append(source, from, at - from).append(replacement);
    return result.append(source, from, std::string::npos);
}

std::string TempPath()
{
    const char* dir = std::getenv("TMPDIR");
    // Unset and empty count alike, which also keeps path non-empty for back().
    std::string path = dir && *dir ? dir : "/tmp";
    if (path.back() != '/')
        path += '/';
    return path;
}

void SaveStringToFile(const std::string& content, const std::string& fileName)
{
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out)
        throw TError("Cannot create file " + fileName + ": " + SystemErrorText(errno));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the check below.
    out.close();
    if (!out)
        throw TError("Cannot write file " + fileName);
}

std::string LoadFileToString(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw TError("Cannot open file " + fileName + ": " + SystemErrorText(errno));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw TError("Cannot read file " + fileName);
    return content;
}

std::string UpperCase(std::string text)
{
    // toupper is undefined for negative values other than EOF, hence the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool SameText(const std::string& a, const std::string& b)
{
    return UpperCase(a) == UpperCase(b);
}

std::string ExtractFileName(const std::string& path)
{
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsPlainFileName(const std::string& name)
{
    // The length 3 keeps the NUL in the set; it would otherwise end the literal.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("\\/\0", 3)) == std::string::npos;
}

std::string SystemErrorText(int errorCode)
{
    return std::strerror(errorCode);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
