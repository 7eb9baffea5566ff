/*
 * Turns records of sizes, modes and times into a text file and back, one line a record with five
 * tab-separated fields: path, size, mode, access time, modification time. KeptTimesFile derives
 * the file's name from the device's version and root folders; LoadKeptTimes and SaveKeptTimes take
 * that name, and both do nothing with an empty one. What Escaped and Field write, Unescaped,
 * Number and Time read back, so a change to one side needs its counterpart in the other.
 */
#include "mount/KeptTimes.h"

#include "app/PrivateFolder.h"
#include "platform/Error.h"
#include "platform/ReplacingFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// FNV-1a: a short name for the device's key, not a secret.
std::string Fingerprint(const std::string& text)
{
    // A device's file is found again by this value alone: another hash or another width would
    // leave the records already kept unread.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// A path on one line: a backslash, tab and newline written as escapes.
std::string Escaped(const std::string& path)
{
    // The backslash is escaped too, or a name with a real backslash followed by t would come back
    // with a tab in it.
    std::string text;
    for (const char c : path)
        text += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
    return text;
}

std::string Unescaped(const std::string& text)
{
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            path += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            path += text[i];
        }
    }
    return path;
}

std::string Field(const std::optional<std::int64_t>& value)
{
    return value ? std::to_string(*value) : "-";
}

std::string Field(const std::optional<timespec>& time)
{
    // The nanoseconds are a plain count without leading zeros, not a decimal fraction: 5 s and 70
    // ns become 5.70, which Time reads back as 70 ns.
    return time ? std::to_string(time->tv_sec) + "." + std::to_string(time->tv_nsec) : "-";
}

std::optional<std::int64_t> Number(const std::string& field)
{
    if (field == "-" || field.empty())
        return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(field.c_str(), &end, 10);
    return *end ? std::nullopt : std::optional<std::int64_t>(value);
}

std::optional<timespec> Time(const std::string& field)
{
    const std::string::size_type dot = field.find('.');
    const std::optional<std::int64_t> seconds = Number(field.substr(0, dot));
    const std::optional<std::int64_t> nanos = dot == std::string::npos ? 0 : Number(field.substr(dot + 1));
    if (!seconds || !nanos || *nanos < 0 || *nanos > 999999999)
        return std::nullopt;
    timespec time{};
    time.tv_sec = static_cast<time_t>(*seconds);
    time.tv_nsec = static_cast<long>(*nanos);
    return time;
}

} // namespace

std::string UserDataFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is passed over for HOME, so the result never depends on the working
    // folder.
    if (data && *data == '/')
        return data;
    if (home && *home == '/')
        return std::string(home) + "/.local/share";
    return "";
}

std::string KeptTimesFile(const std::string& parent, const std::string& version,
                          const std::vector<std::string>& rootFolders)
{
    if (parent.empty())
        return "";
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
    const std::string folder = MakePrivateFolder(parent, "linkbench") + "/devices";
    ::mkdir(folder.c_str(), 0700);
    // The names are joined in the order given, so the same folders in another order lead to
    // another file.
    std::string key = version;
    for (const std::string& name : rootFolders)
        key += "\n" + name;
    return folder + "/" + Fingerprint(key) + ".times";
}

std::map<std::string, TKeptTime> LoadKeptTimes(const std::string& file)
{
    std::map<std::string, TKeptTime> kept;
    if (file.empty())
        return kept;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (fields.size() != 5 || fields[0].empty() || fields[0][0] != '/')
            continue; // not one of ours: passed over
        TKeptTime& time = kept[Unescaped(fields[0])];
        time.Size = Number(fields[1]);
        // The mode is kept in decimal, 0644 as 420; one outside the permission bits is left unset
        // while the rest of the record still counts.
        if (const std::optional<std::int64_t> mode = Number(fields[2]); mode && *mode >= 0 && *mode <= 07777)
            time.Mode = static_cast<mode_t>(*mode);
        time.Atime = Time(fields[3]);
        time.Mtime = Time(fields[4]);
    }
    return kept;
}

void SaveKeptTimes(const std::string& file, const std::map<std::string, TKeptTime>& kept)
{
    if (file.empty())
        return;
    std::string text;
    for (const auto& [path, time] : kept) {
        // A size alone gives the mount nothing to show, so such a record is not written and is
        // gone at the next load.
        if (!time.Mode && !time.Atime && !time.Mtime)
            continue;
        text += Escaped(path) + "\t" + Field(time.Size) + "\t" +
                (time.Mode ? std::to_string(*time.Mode) : "-") + "\t" + Field(time.Atime) + "\t" +
                Field(time.Mtime) + "\n";
    }
    TReplacingFile out(file);
    out.Write(text.data(), text.size());
    out.Commit();
}
