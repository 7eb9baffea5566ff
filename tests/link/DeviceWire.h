#pragma once
// The device's side of the wire, as tests write and check it: serial command
// packets, TCP/IP packets, blocks, and a record of a worker's reports.

#include "tests/support/Report.h"
#include "link/SerialChannel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

inline std::string Bytes(std::initializer_list<int> bytes)
{
    std::string text;
    for (int b : bytes)
        text += static_cast<char>(b);
    return text;
}

// A serial command packet: length high, length low, data, Sum8.
inline std::string Frame(const std::string& data)
{
    std::string frame;
    frame += static_cast<char>(data.size() >> 8);
    frame += static_cast<char>(data.size() & 0xFF);
    return frame + data + static_cast<char>(Sum8(data));
}

// A TCP/IP packet: 4-byte little-endian length, data.
inline std::string TcpPacket(const std::string& data)
{
    return EncodeLE32(static_cast<std::uint32_t>(data.size())) + data;
}

// A block as the device sends it, in checksum mode; data is 128 or 1024 bytes.
inline std::string DeviceBlock(int number, const std::string& data)
{
    const char header = data.size() == 128 ? SOH : STX;
    return std::string{header, static_cast<char>(number), static_cast<char>(255 - number)} + data +
           static_cast<char>(Sum8(data));
}

// Distinct, non-repeating-looking content, so a misplaced byte shows.
inline std::string Pattern(std::size_t size, int seed = 0)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
    return data;
}

// The reports a worker made, in order.
class TReportLog {
public:
    TReportFn Fn()
    {
        return [this](const std::string& text, TReportKind kind, std::int64_t position, std::int64_t max,
                      TProgressUnit unit) {
            reports.push_back({text, static_cast<int>(kind), position, max, unit});
            if (OnReport)
                OnReport(reports.back());
        };
    }
    bool Has(const std::string& text, int kind) const
    {
        for (const TReport& r : reports)
            if (r.text == text && r.kind == kind)
                return true;
        return false;
    }
    int Count(int kind) const
    {
        int n = 0;
        for (const TReport& r : reports)
            n += r.kind == kind;
        return n;
    }

    std::vector<TReport> reports;
    std::function<void(const TReport&)> OnReport;
};

// A fresh folder for one test's files, removed afterwards.
class TScratchFolder {
public:
    TScratchFolder()
    {
        std::string pattern = std::filesystem::temp_directory_path() / "linkbench-xfer-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        path_ = pattern;
    }
    ~TScratchFolder() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};
