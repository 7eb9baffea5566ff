/*
 * Builds a scratch tree with two sibling folders for a test and deletes it when the object goes.
 * Put and Get work under root_, while Snapshot turns a whole tree into one string, so a test can
 * compare two states for equality.
 */
#include "tests/sim/SimFolder.h"

#include "platform/Utils.h"

#include <cstdlib>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

TSimFolder::TSimFolder()
{
    std::string base = TempPath() + "tessel-sim-test-XXXXXX";
    // mkdtemp fills in the six X in place, so base is a real folder name only after this call
    // succeeds.
    if (!::mkdtemp(base.data()))
        throw std::runtime_error("cannot make a scratch folder");
    base_ = base;
    root_ = base_ / "root";
    outside_ = base_ / "outside";
    fs::create_directory(root_);
    fs::create_directory(outside_);
}

TSimFolder::~TSimFolder()
{
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(base_, ignored);
}

TSimOptions TSimFolder::Options() const
{
    TSimOptions options;
    options.root = root_.string();
    return options;
}

void TSimFolder::Put(const fs::path& relative, const std::string& content) const
{
    fs::create_directories((root_ / relative).parent_path());
    SaveStringToFile(content, root_ / relative);
}

std::string TSimFolder::Get(const fs::path& relative) const
{
    return LoadFileToString(root_ / relative);
}

std::string TSimFolder::Snapshot(const fs::path& base)
{
    // Directory iteration has no fixed order; the sorted set makes equal trees give equal text.
    std::set<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        const std::string name = fs::relative(entry.path(), base).string();
        // Links are tested first because is_directory follows them: a link to a folder would be
        // listed as a folder and lose its target.
        if (entry.is_symlink())
            lines.insert(name + " -> " + fs::read_symlink(entry.path()).string());
        else if (entry.is_directory())
            lines.insert(name + "/");
        else
            lines.insert(name + " = " + LoadFileToString(entry.path()));
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    // Offset 250 holds 250, offset 251 holds 0 and offset 256 holds 5, so two 256-byte blocks in a
    // row start differently.
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<char>(k % 251);
    return bytes;
}
