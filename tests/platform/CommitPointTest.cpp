/*
 * Tests the record of whether the last file begun has reached its final name, which an interrupt
 * reads through TCommitHold. Begin, commit and drop change state that the whole process shares, so
 * a test has to begin a file first and leave none under way. The later tests tie that state to
 * TReplacingFile and to a second thread asking during a rename.
 */
#include "platform/CommitPoint.h"
#include "platform/Error.h"
#include "platform/ReplacingFile.h"
#include "platform/Utils.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool FileInPlace()
{
    // The hold is a temporary that ends with this statement, so none is left over when a later
    // commit runs.
    return TCommitHold().FileInPlace();
}

void Commit()
{
    AtCommitPoint([] {});
}

void FailedCommit()
{
    try {
        AtCommitPoint([] { throw TError("Cannot write file"); });
    } catch (const TError&) {
    }
}

} // namespace

// Each case starts with a file begun, and ends with none under way.
TEST(CommitPoint, TheRunsFileIsInPlaceOnlyWhenTheLastFileBegunWasCommitted)
{
    // Files nest. With the begin made by the loop, the staged-copy cases have two under way: one
    // commit leaves one, hence false, and two leave none, hence true.
    const struct {
        const char* what;
        std::function<void()> steps;
        bool inPlace;
    } cases[] = {
        {"begun", [] {}, false},
        {"committed", [] { Commit(); }, true},
        {"dropped", [] { DropReplacingFile(); }, false},
        {"its rename failed", [] { FailedCommit(); }, false},
        {"a staged copy and its inner file, only the inner one committed",
         [] { BeginReplacingFile(), Commit(); }, false},
        {"a staged copy and its inner file, both committed", [] { BeginReplacingFile(), Commit(), Commit(); },
         true},
        {"committed, then another begun", [] { Commit(), BeginReplacingFile(); }, false},
        {"committed, then another begun and dropped",
         [] { Commit(), BeginReplacingFile(), DropReplacingFile(); }, false},
    };
    for (const auto& c : cases) {
        BeginReplacingFile();
        c.steps();
        EXPECT_EQ(FileInPlace(), c.inPlace) << c.what;
        // Leave nothing under way for the next case.
        while (!FileInPlace())
            Commit();
    }
}

TEST(CommitPoint, AReplacingFileIsInPlaceOnceCommittedAndNotWhenDiscarded)
{
    const fs::path dir = fs::temp_directory_path() / ("linkbench-cp-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string target = (dir / "out.bin").string();
    {
        TReplacingFile file(target);
        EXPECT_FALSE(FileInPlace());
        file.Commit();
        EXPECT_TRUE(FileInPlace());
    }
    {
        TReplacingFile file(target);
        // The target still exists from the block above, yet the answer is false: it concerns the
        // last file begun, not the path.
        file.Discard();
        EXPECT_FALSE(FileInPlace());
    }
    fs::remove_all(dir);
}

TEST(CommitPoint, AnInterruptFromJustBeforeTheRenameWaitsForIt)
{
    BeginReplacingFile();
    std::atomic<bool> renaming{false};
    std::atomic<bool> interruptSawFileInPlace{false};
    std::thread interrupt;
    AtCommitPoint([&] {
        renaming = true;
        // The interrupt comes while the rename is under way: it can only take
        // its hold once the rename is done.
        interrupt = std::thread([&] { interruptSawFileInPlace = TCommitHold().FileInPlace(); });
    });
    // Joining inside the commit action would deadlock, as the thread waits there for the action to
    // end.
    interrupt.join();
    EXPECT_TRUE(renaming);
    EXPECT_TRUE(interruptSawFileInPlace);
}
