// The main window's logic against the simulated device, over its
// pseudo-terminal and over TCP on 127.0.0.1: what is shown, and what each
// file command sends.

#include "app/Browser.h"

#include "app/PrivateStaging.h"
#include "link/XModemServer.h"
#include "platform/Error.h"
#include "platform/Utils.h"
#include "sim/DeviceSim.h"
#include "tests/support/SessionRequest.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Pattern.h"
#include "tests/support/RecordingHost.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using TNames = std::vector<std::string>;

TNames NamesOf(const std::vector<TDeviceEntry>& entries)
{
    TNames names;
    for (const TDeviceEntry& entry : entries)
        names.push_back(entry.Name);
    return names;
}

class BrowserTest : public ::testing::TestWithParam<TTransport> {
protected:
    void SetUp() override
    {
        fs::create_directories(device_ / "DIR1/SUB");
        fs::create_directory(device_ / "NETWORK");
        fs::create_directory(device_ / "Network");
        SaveStringToFile("hello", device_ / "b.txt");
        SaveStringToFile(Pattern(3000), device_ / "A.bin");
        SaveStringToFile("inner", device_ / "DIR1/in.txt");
        session_.Open(RequestFor(sim_, GetParam()));
        ASSERT_TRUE(session_.Connected());
    }

    // The commands the device was sent since the last call (see CommandsSince).
    TNames Sent(std::size_t count = 0) { return sim_.Sent(count); }

    TScratchFolder device_, local_, temp_;
    TRecordingHost host_;
    TSimulatedDevice sim_{device_ / ""};
    TDeviceSession session_{host_, TBrowser::kServiceOptions};
    TBrowser browser_{session_};
};

TEST_P(BrowserTest, ShowsTheDevicesOrderWithDirectoriesInTheTreeAlone)
{
    Sent();
    const TListingView root = browser_.Show("\\");
    EXPECT_EQ(Sent(), (TNames{"C \\", "L"}));
    EXPECT_EQ(browser_.CurrentPath(), "\\");
    // "NETWORK" is the device's own; "Network" is the user's.
    EXPECT_EQ(root.Folders, (TNames{"DIR1", "Network"}));
    EXPECT_EQ(NamesOf(root.Items), (TNames{"A.bin", "b.txt"}));
    EXPECT_EQ(root.Items[0].Size, 3000);
    EXPECT_EQ(root.Items[0].Kind, TEntryKind::File);

    const TListingView dir = browser_.Show("\\" + root.Folders[0]);
    EXPECT_EQ(Sent(), (TNames{"C \\DIR1\\", "L"}));
    EXPECT_EQ(browser_.CurrentPath(), "\\DIR1");
    EXPECT_EQ(dir.Folders, TNames{"SUB"});
    EXPECT_EQ(NamesOf(dir.Items), TNames{"in.txt"});
}

TEST_P(BrowserTest, AKeptListingNeedsNoTrafficUntilItIsForgotten)
{
    const std::string dir = "\\DIR1";
    browser_.Show(dir);
    browser_.Show("\\");
    Sent();
    SaveStringToFile("new", device_ / "DIR1/new.txt");
    EXPECT_EQ(NamesOf(browser_.Show(dir).Items), TNames{"in.txt"});
    EXPECT_TRUE(Sent().empty());

    browser_.Forget(dir);
    EXPECT_EQ(NamesOf(browser_.Show(dir).Items), (TNames{"in.txt", "new.txt"}));
    EXPECT_EQ(Sent(), (TNames{"C \\DIR1\\", "L"}));
}

TEST_P(BrowserTest, CopyStagesTheSelectedFilesAndKeepsThem)
{
    browser_.Show("\\");
    const TPrivateStaging staging(temp_ / "");
    Sent();
    const auto staged = browser_.Fetch({{"b.txt", 5}, {"A.bin", 3000}}, staging);
    ASSERT_TRUE(staged.Complete());
    EXPECT_EQ(staged.Paths, (TNames{staging.Folder() + "/b.txt", staging.Folder() + "/A.bin"}));
    EXPECT_EQ(LoadFileToString(staged.Paths[0]), "hello");
    EXPECT_TRUE(LoadFileToString(staged.Paths[1]) == Pattern(3000));
    EXPECT_EQ(Sent(3), (TNames{"C \\", "G b.txt", "G A.bin"}));

    // Nothing selected: only the change of directory goes out.
    const auto none = browser_.Fetch({}, staging);
    EXPECT_TRUE(none.Complete());
    EXPECT_TRUE(none.Paths.empty());
    EXPECT_EQ(Sent(1), TNames{"C \\"});
}

// Serial blocks carry no length: there the listed size is what is kept of
// them, so only a TCP/IP packet can arrive short.
class TcpBrowserTest : public BrowserTest { };

TEST_P(TcpBrowserTest, ACopyShortOfItsListedSizeIsNotStaged)
{
    browser_.Show("\\");
    const TPrivateStaging staging(temp_ / "");
    SaveStringToFile("older", staging.PathFor("b.txt"));
    const auto fetched = browser_.Fetch({{"b.txt", 6}}, staging); // 5 bytes come
    ASSERT_FALSE(fetched.Complete());
    try {
        std::rethrow_exception(fetched.Failure);
    } catch (const TBatchError& error) {
        EXPECT_EQ(error.File, "\\b.txt");
        EXPECT_EQ(std::string(error.what()), "Incomplete copy of \\b.txt: 5 of 6 bytes arrived");
    }
    EXPECT_EQ(LoadFileToString(staging.PathFor("b.txt")), "older");
    EXPECT_EQ(std::distance(fs::directory_iterator(staging.Folder()), fs::directory_iterator()), 1);
}

TEST_P(BrowserTest, ANameThatCannotBeLocalIsRefusedBeforeAnythingIsSent)
{
    browser_.Show("\\");
    const TPrivateStaging staging(temp_ / "");
    Sent();
    EXPECT_THROW(browser_.Fetch({{"b.txt", 5}, {"..", 0}}, staging), TError);
    EXPECT_THROW(browser_.Fetch({{"../../evil", 5}}, staging), TError);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(fs::is_empty(staging.Folder()));
}

TEST_P(BrowserTest, PasteSendsEachFileIntoTheShownDirectory)
{
    browser_.Show("\\DIR1");
    SaveStringToFile("one", local_ / "one.txt");
    SaveStringToFile(Pattern(2500), local_ / "two.bin");
    Sent();
    browser_.Send({local_ / "one.txt", local_ / "two.bin"});
    // Over TCP/IP a put is not acknowledged: each file read back confirms it.
    const TNames sent = GetParam() == TTransport::Tcp
                            ? TNames{"C \\DIR1\\", "P one.txt 3", "G one.txt", "P two.bin 2500", "G two.bin"}
                            : TNames{"C \\DIR1\\", "P one.txt 3", "P two.bin 2500"};
    EXPECT_EQ(Sent(sent.size()), sent);
    EXPECT_EQ(LoadFileToString(device_ / "DIR1/one.txt"), "one");

    // A local name with the device's separator could not keep its name
    // there; a missing file, or two of one name, could not go either.
    SaveStringToFile("x", local_ / "a\\b");
    fs::create_directory(local_ / "sub");
    SaveStringToFile("y", local_ / "sub/one.txt");
    for (const TNames& files :
         {TNames{local_ / "one.txt", local_ / "a\\b"}, TNames{local_ / "one.txt", local_ / "gone"},
          TNames{local_ / "one.txt", local_ / "sub/one.txt"}})
        EXPECT_THROW(browser_.Send(files), TError) << files[1];
    EXPECT_TRUE(Sent().empty());
}

TEST_P(BrowserTest, DeleteGoesInListOrderAndRenameChangesToTheShownDirectoryFirst)
{
    const std::string dir = "\\DIR1";
    browser_.Show(dir);
    browser_.Show("\\");
    browser_.Show(dir); // kept: the device still has the root current
    Sent();
    const bool tcp = GetParam() == TTransport::Tcp;
    browser_.Rename("in.txt", "out.txt");
    TNames renamed = {"C \\DIR1\\", "r in.txt", "r to out.txt"};
    if (tcp) // confirmed by the listing after it
        renamed.insert(renamed.end(), {"C \\DIR1\\", "L"});
    EXPECT_EQ(Sent(renamed.size()), renamed);
    EXPECT_TRUE(fs::exists(device_ / "DIR1/out.txt"));
    for (const char* bad : {"", "a/b", "a\\b", "..", "."})
        EXPECT_THROW(browser_.Rename("out.txt", bad), TError) << bad;
    EXPECT_TRUE(Sent().empty());

    browser_.Show("\\");
    Sent();
    browser_.Delete({"b.txt", "A.bin"});
    TNames deleted = {"C \\", "D b.txt", "D A.bin"};
    if (tcp)
        deleted.insert(deleted.end(), {"C \\", "L"});
    EXPECT_EQ(Sent(deleted.size()), deleted);
    EXPECT_FALSE(fs::exists(device_ / "b.txt"));
    EXPECT_FALSE(fs::exists(device_ / "A.bin"));
}

INSTANTIATE_ON_BOTH_LINES(BrowserTest);
INSTANTIATE_TEST_SUITE_P(Tcp, TcpBrowserTest, ::testing::Values(TTransport::Tcp), LineName);

// A copy that breaks off leaves no partial file and keeps the older copy.
TEST(BrowserStagingTest, ACopyThatFailsKeepsTheOlderStagedCopy)
{
    TScratchFolder device, temp;
    SaveStringToFile(Pattern(5000, 1), device / "big.bin");
    SaveStringToFile("small", device / "small.txt");
    TSimulatedDevice sim(device / "");
    TRecordingHost host;
    TDeviceSession session(host, TBrowser::kServiceOptions);
    TBrowser browser(session);
    session.Open(RequestFor(sim, TTransport::Serial));
    browser.Show("\\");
    const TPrivateStaging staging(temp / "");
    SaveStringToFile("older", staging.PathFor("big.bin"));

    sim.Faults().sendCancelAt = 3;
    const auto fetched = browser.Fetch({{"small.txt", 5}, {"big.bin", 5000}, {"small.txt", 5}}, staging);
    EXPECT_FALSE(fetched.Complete());
    EXPECT_EQ(fetched.Paths, TNames{staging.PathFor("small.txt")}); // the third is not fetched
    EXPECT_EQ(LoadFileToString(staging.PathFor("big.bin")), "older");
    TNames left;
    for (const auto& file : fs::directory_iterator(staging.Folder()))
        left.push_back(file.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (TNames{"big.bin", "small.txt"})); // no partial file beside them
}

} // namespace
