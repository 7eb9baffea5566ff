/*
 * Builds the question asked before a ROM upgrade, with the file's name and size and a warning when
 * the name's ending is unexpected. The warning does not stop anything; it only adds a line.
 */
#include "app/UpgradeQuestion.h"

#include "app/FileService.h"
#include "app/ReadableFigures.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

std::string SizeText(std::int64_t size)
{
    if (size == 1)
        return "1 byte";
    if (size < 1024)
        return std::to_string(size) + " bytes";
    // Gives the exact count too: 2048 reads "2.0 KiB, 2048 bytes".
    return ReadableSize(size) + ", " + std::to_string(size) + " bytes";
}

bool HasRomEnding(const std::string& name)
{
    constexpr std::string_view kEnding = ".rmg";
    // A name that is only ".rmg" does not count, and the check keeps the iterator below within the
    // name.
    if (name.size() <= kEnding.size())
        return false;
    return std::equal(kEnding.begin(), kEnding.end(), name.end() - kEnding.size(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace

std::string UpgradeQuestion(const std::string& fileName, std::int64_t size)
{
    std::string text = "Erase the device's system and write " + fileName + " (" + SizeText(size) + ")?";
    if (!HasRomEnding(fileName))
        text += "\n" + fileName + " does not end in .rmg: it may not be a ROM upgrade file.";
    return text;
}

std::string UpgradeQuestionFor(const std::string& path)
{
    // The file is checked before its size is read. If reading the size then fails, the question
    // shows 0 bytes instead of raising an error.
    CheckRomFile(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return UpgradeQuestion(std::filesystem::path(path).filename().string(),
                           ec ? 0 : static_cast<std::int64_t>(size));
}
