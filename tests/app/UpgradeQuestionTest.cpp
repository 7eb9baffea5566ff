/*
 * Checks the question that is asked before a device's system is erased and replaced by a ROM file.
 * UpgradeQuestion gets a name and a size and is compared with a table of full texts, so it needs
 * no file on disk. UpgradeQuestionFor gets a path to a real file in a scratch folder, and its
 * answer is compared with what UpgradeQuestion gives for the bare name and the true size.
 */
#include "app/UpgradeQuestion.h"

#include "platform/Error.h"
#include "platform/Utils.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace {

struct TQuestionCase {
    const char* name;
    std::int64_t size;
    const char* text;
};

// The ending is matched whatever its case and must come last with something before it, so a bare
// .rmg gets the warning too. 2097152 is 2 * 1024 * 1024, hence 2.0 MiB.
const TQuestionCase kQuestions[] = {
    {"system.rmg", 10, "Erase the device's system and write system.rmg (10 bytes)?"},
    {"SYSTEM.RMG", 1, "Erase the device's system and write SYSTEM.RMG (1 byte)?"},
    {"rom.rmg", 2097152, "Erase the device's system and write rom.rmg (2.0 MiB, 2097152 bytes)?"},
    {"notes.txt", 10,
     "Erase the device's system and write notes.txt (10 bytes)?\n"
     "notes.txt does not end in .rmg: it may not be a ROM upgrade file."},
    {".rmg", 5,
     "Erase the device's system and write .rmg (5 bytes)?\n"
     ".rmg does not end in .rmg: it may not be a ROM upgrade file."},
    {"system.rmg.bak", 3,
     "Erase the device's system and write system.rmg.bak (3 bytes)?\n"
     "system.rmg.bak does not end in .rmg: it may not be a ROM upgrade file."},
};

TEST(UpgradeQuestionTest, NamesTheFileItsSizeAndAWrongEnding)
{
    for (const TQuestionCase& c : kQuestions)
        EXPECT_EQ(UpgradeQuestion(c.name, c.size), c.text) << c.name;
}

TEST(UpgradeQuestionTest, AskedForALocalFileByItsNameAloneAfterItIsChecked)
{
    TScratchFolder folder;
    const std::string notes = folder / "notes.txt";
    SaveStringToFile("0123456789", notes);
    EXPECT_EQ(UpgradeQuestionFor(notes), UpgradeQuestion("notes.txt", 10));
    SaveStringToFile("", folder / "empty.rmg");
    EXPECT_THROW(UpgradeQuestionFor(folder / "empty.rmg"), TError);
    EXPECT_THROW(UpgradeQuestionFor(folder / "missing.rmg"), TError);
}

} // namespace
