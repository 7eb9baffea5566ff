// Folders between this machine and the simulated device, over its
// pseudo-terminal and over TCP on 127.0.0.1: a device folder comes out whole
// with everything below it, and a local folder goes into the device folder of
// its name, which the device cannot create.

#include "app/Browser.h"

#include "app/PrivateStaging.h"
#include "link/XModemServer.h"
#include "platform/Error.h"
#include "platform/Utils.h"
#include "sim/DeviceSim.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/Pattern.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SessionRequest.h"
#include "tests/support/SimulatedDevice.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using TNames = std::vector<std::string>;

// Every file below folder by its relative path, with its contents.
std::map<std::string, std::string> Contents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] =
            entry.is_directory() ? "<folder>" : LoadFileToString(entry.path());
    return files;
}

class FolderTransferTest : public ::testing::TestWithParam<TTransport> {
protected:
    void SetUp() override
    {
        Files().SetJobObserver(&host_);
        // Two levels below DIR1.
        fs::create_directories(device_ / "DIR1/SUB/DEEP");
        fs::create_directories(device_ / "DIR1/EMPTY");
        SaveStringToFile("hello", device_ / "b.txt");
        SaveStringToFile(Pattern(3000), device_ / "DIR1/A.bin");
        SaveStringToFile("sub", device_ / "DIR1/SUB/s.txt");
        SaveStringToFile(Pattern(1500), device_ / "DIR1/SUB/DEEP/d.bin");
        session_.Open(RequestFor(sim_, GetParam()));
        ASSERT_TRUE(session_.Connected());
    }

    TFileService& Files() { return browser_.Files(); }
    TNames Sent() { return sim_.Sent(); }

    TScratchFolder device_, local_, temp_;
    TRecordingHost host_;
    TSimulatedDevice sim_{device_ / ""};
    TDeviceSession session_{host_, TBrowser::kServiceOptions};
    TBrowser browser_{session_};
};

TEST_P(FolderTransferTest, ADeviceFolderIsListedWholeBeforeItsFilesCome)
{
    const TDeviceTree tree = Files().ListTree({"\\", "DIR1", 0, true}, local_ / "");
    EXPECT_EQ(tree.Directory, "\\DIR1");
    const std::string base = local_ / "DIR1";
    // Each folder after its parent; the files in the device's order, a folder's before its subfolders'.
    ASSERT_EQ(tree.Folders.size(), 4u);
    EXPECT_EQ(tree.Folders.front(), base);
    EXPECT_TRUE(tree.Refused.empty());
    TNames targets;
    for (const std::string& target : tree.Targets)
        targets.push_back(fs::relative(target, base));
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (TNames{"A.bin", "SUB/DEEP/d.bin", "SUB/s.txt"}));
    // Listing sends no transfer.
    for (const std::string& command : Sent())
        EXPECT_TRUE(command == "L" || command.starts_with("C ")) << command;

    Files().GetTree(tree);
    EXPECT_TRUE(Contents(base) == Contents(device_ / "DIR1"));

    // The root's files go straight into the folder given.
    const TDeviceTree root = Files().ListTree({"\\", "", 0, true}, temp_ / "");
    EXPECT_EQ(root.Folders.front(), temp_ / "");
    EXPECT_EQ(root.Files.size(), 4u);
}

TEST_P(FolderTransferTest, AFolderComesIntoStagingAsOneFolderReplacingAnEarlierCopyOnlyWhenWhole)
{
    const TPrivateStaging staging(temp_ / "");
    const std::string folder = browser_.FetchFolder("\\DIR1", staging);
    EXPECT_EQ(folder, staging.Folder() + "/DIR1");
    EXPECT_TRUE(Contents(folder) == Contents(device_ / "DIR1"));

    // A copy that breaks off (the device cancels A.bin at its second block)
    // leaves the earlier one as it was, and nothing of its own.
    SaveStringToFile("changed", device_ / "DIR1/SUB/s.txt");
    browser_.Forget("\\");
    if (GetParam() == TTransport::Serial) {
        const auto before = Contents(folder);
        sim_.Faults().sendCancelAt = 2;
        EXPECT_THROW((void)browser_.FetchFolder("\\DIR1", staging), TError);
        EXPECT_TRUE(Contents(folder) == before);
        for (const auto& entry : fs::directory_iterator(staging.Folder()))
            EXPECT_EQ(entry.path().filename(), "DIR1");
        sim_.Faults().sendCancelAt = 0;
    }

    // A whole one takes its place, files gone from the device gone with it.
    fs::remove(device_ / "DIR1/A.bin");
    browser_.Forget("\\");
    EXPECT_TRUE(Contents(browser_.FetchFolder("\\DIR1", staging)) == Contents(device_ / "DIR1"));
}

TEST_P(FolderTransferTest, SaveToTakesFilesAndFoldersOfTheShownFolderAsOneBatch)
{
    SaveStringToFile("old", local_ / "b.txt");
    browser_.Show("\\");
    browser_.SaveTo({"\\b.txt", "\\DIR1"}, local_ / "");
    EXPECT_EQ(LoadFileToString(local_ / "b.txt"), "hello");
    EXPECT_TRUE(Contents(local_ / "DIR1") == Contents(device_ / "DIR1"));

    // The root gives the device's whole contents.
    browser_.SaveTo({"\\"}, temp_ / "");
    EXPECT_TRUE(Contents(temp_ / "") == Contents(device_ / ""));

    // Every name is looked up before anything comes.
    fs::remove_all(local_ / "DIR1");
    EXPECT_EQ(Message([&] {
                  browser_.SaveTo({"\\DIR1", "\\gone.txt"}, local_ / "");
              }),
              "Not found on the device: \\gone.txt");
    EXPECT_FALSE(fs::exists(local_ / "DIR1"));
}

TEST_P(FolderTransferTest, ALocalFolderFillsTheDeviceFolderOfItsName)
{
    fs::create_directories(local_ / "DIR1/SUB/DEEP");
    SaveStringToFile("new top", local_ / "DIR1/top.txt");
    SaveStringToFile(Pattern(2000), local_ / "DIR1/SUB/DEEP/deep.bin");
    SaveStringToFile("loose", local_ / "loose.txt");
    browser_.Show("\\");
    browser_.Send({local_ / "DIR1", local_ / "loose.txt"});
    EXPECT_EQ(LoadFileToString(device_ / "DIR1/top.txt"), "new top");
    EXPECT_EQ(LoadFileToString(device_ / "DIR1/SUB/DEEP/deep.bin"), Pattern(2000));
    EXPECT_EQ(LoadFileToString(device_ / "loose.txt"), "loose");
    // The folders' files are one job, however many folders they go into.
    EXPECT_EQ(std::count_if(host_.Jobs.begin(), host_.Jobs.end(),
                            [](const std::string& step) { return step.starts_with("begin"); }),
              1);
    EXPECT_EQ(host_.Jobs.front(), "begin 3 2012 to");
    EXPECT_EQ(host_.Jobs.back(), "end");
}

TEST_P(FolderTransferTest, ACancelledFolderBatchStopsAndCountsTheFilesOfEveryFolder)
{
    fs::create_directories(local_ / "DIR1/SUB");
    SaveStringToFile("one", local_ / "one.txt");
    SaveStringToFile("two", local_ / "DIR1/two.txt");
    SaveStringToFile("three", local_ / "DIR1/SUB/three.txt");
    browser_.Show("\\");
    host_.CancelJobAtFile = 2; // Cancel while the second file goes, in another folder than the first
    // The cancel must find that file still going: over TCP/IP it could
    // otherwise be all sent before the cancel, and rightly counted.
    if (GetParam() == TTransport::Tcp)
        host_.OnJobFile = [&](std::size_t file) {
            if (file == 2)
                sim_.Faults().stallCopy = 1;
        };
    try {
        browser_.Send({local_ / "one.txt", local_ / "DIR1"});
        ADD_FAILURE() << "nothing raised";
    } catch (const TBatchCancelled& cancel) {
        // Over TCP/IP a file that went whole into the socket before the
        // cancel counts as sent.
        if (GetParam() == TTransport::Tcp)
            EXPECT_TRUE(cancel.Done == 1u || cancel.Done == 2u) << cancel.Done;
        else
            EXPECT_EQ(cancel.Done, 1u);
        EXPECT_EQ(cancel.Total, 3u);
    }
    // The third file, in a third folder, never starts.
    EXPECT_EQ(std::count_if(host_.Jobs.begin(), host_.Jobs.end(),
                            [](const std::string& step) { return step.starts_with("next"); }),
              2);
    EXPECT_EQ(LoadFileToString(device_ / "one.txt"), "one");
    EXPECT_FALSE(fs::exists(device_ / "DIR1/SUB/three.txt"));
}

TEST_P(FolderTransferTest, AFolderTheDeviceLacksIsNamedOnceAndNothingIsSent)
{
    // The device has DIR1 but neither DIR1\NEW nor OTHER.
    fs::create_directories(local_ / "DIR1/NEW");
    fs::create_directories(local_ / "OTHER");
    SaveStringToFile("top", local_ / "DIR1/top.txt");
    SaveStringToFile("new", local_ / "DIR1/NEW/n.txt");
    SaveStringToFile("loose", local_ / "loose.txt");
    browser_.Show("\\");
    Sent();
    try {
        browser_.Send({local_ / "loose.txt", local_ / "DIR1/", local_ / "OTHER"});
        ADD_FAILURE() << "nothing raised";
    } catch (const TMissingFolders& error) {
        // A folder's missing folders are named before those deeper down.
        EXPECT_EQ(error.Folders, (TNames{"\\OTHER", "\\DIR1\\NEW"}));
        EXPECT_STREQ(error.what(), "The device has no folders \\OTHER and \\DIR1\\NEW, and cannot create "
                                   "folders: create them on the device first, then copy again");
    }
    for (const std::string& command : Sent())
        EXPECT_TRUE(command == "L" || command.starts_with("C ")) << command;
    EXPECT_FALSE(fs::exists(device_ / "loose.txt"));
    EXPECT_FALSE(fs::exists(device_ / "DIR1/top.txt"));
    EXPECT_EQ(TMissingFolders({"\\X"}).what(),
              std::string("The device has no folder \\X, and cannot create "
                          "folders: create it on the device first, then copy again"));
}

TEST_P(FolderTransferTest, AFolderBatchThatBreaksOffCountsTheFilesOfEveryFolder)
{
    if (GetParam() == TTransport::Tcp)
        GTEST_SKIP() << "the simulator refuses a block on the serial line alone";
    fs::create_directories(local_ / "DIR1/SUB");
    SaveStringToFile("one", local_ / "one.txt");
    SaveStringToFile("two", local_ / "DIR1/two.txt");
    SaveStringToFile(Pattern(3000), local_ / "DIR1/SUB/three.bin");
    browser_.Show("\\");
    sim_.Faults().receiveCancelAt = 2; // the second block of three.bin
    try {
        browser_.Send({local_ / "one.txt", local_ / "DIR1"});
        ADD_FAILURE() << "nothing raised";
    } catch (const TBatchError& error) {
        EXPECT_EQ(error.File, "\\DIR1\\SUB\\three.bin");
        EXPECT_EQ(error.Done, 2u);
        EXPECT_EQ(error.Total, 3u);
    }
}

INSTANTIATE_ON_BOTH_LINES(FolderTransferTest);

} // namespace
