/*
 * Checks that the browser lists a folder once, keeps the view and asks the device again only after
 * the folder is forgotten. A loopback server plays the device: a test writes the answer first,
 * calls the browser and then reads which requests went over the wire. Since requests are read off
 * as they are checked, each check covers what was sent since the last one.
 */
#include "app/Browser.h"
#include "app/DeviceSession.h"
#include "tests/link/DeviceWire.h"
#include "platform/Error.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RecordingHost.h"
#include "link/XModemServer.h"

#include <gtest/gtest.h>

namespace {

// One byte for a directory, four for the size (zero here), one for the length of the name, then
// the name. A file "a.txt" takes 11 bytes. The length has a single byte, so names stay within 255.
std::string FileRecord(bool directory, const std::string& name)
{
    return std::string(1, directory ? 1 : 0) + EncodeLE32(0) + static_cast<char>(name.size()) + name;
}

TEST(DeviceEntryTest, OnlyKindDirectoryIsADirectory)
{
    EXPECT_TRUE((TDeviceEntry{"D", 0, TEntryKind::Directory}).IsDirectory());
    EXPECT_FALSE((TDeviceEntry{"F", 0, TEntryKind::File}).IsDirectory());
    EXPECT_FALSE((TDeviceEntry{"PRG", 0, TEntryKind::Special}).IsDirectory());
}

// The window's view is filled by the browser from listings the device answers
// over TCP/IP; each listing shows on the wire.
class ListedViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Open can connect before Accept is called, because the system completes a TCP connection
        // while it waits in the listening socket's queue.
        session_.Open(TConnectRequest::Tcp(device_.Address()));
        ASSERT_TRUE(device_.Accept());
    }
    std::string Wire() { return device_.Read(1 << 16, 300); }

    TLoopbackServer device_;
    TRecordingHost host_;
    TDeviceSession session_{host_, TBrowser::kServiceOptions};
    TBrowser browser_{session_};
};

TEST_F(ListedViewTest, ListsOnceAndSplitsFoldersFromFiles)
{
    // The answer is written before the question and waits in the connection until the browser
    // reads it, so no second thread is needed.
    device_.Write(TcpPacket(FileRecord(true, "DIR1") + FileRecord(false, "a.txt")));
    const TListingView root = browser_.Show("\\");
    browser_.Show("\\");
    // Two calls of Show but one request: the second was answered from the view kept.
    EXPECT_EQ(Wire(), "C" + TcpPacket("\\") + "L");
    EXPECT_EQ(root.Folders, std::vector<std::string>{"DIR1"});
    ASSERT_EQ(root.Items.size(), 1u);
    EXPECT_EQ(root.Items[0].Name, "a.txt");

    device_.Write(TcpPacket(FileRecord(false, "b.txt")));
    const TListingView dir = browser_.Show("\\DIR1");
    // The path goes out with a backslash at its end, though Show was given none.
    EXPECT_EQ(Wire(), "C" + TcpPacket("\\DIR1\\") + "L");
    ASSERT_EQ(dir.Items.size(), 1u);
    EXPECT_EQ(browser_.PathOf(dir.Items[0].Name), "\\DIR1\\b.txt");
    // Listed without being shown, a folder's view is kept all the same.
    EXPECT_EQ(browser_.CurrentPath(), "\\DIR1");
    browser_.Listing("\\");
    EXPECT_EQ(browser_.CurrentPath(), "\\DIR1");
    EXPECT_EQ(Wire(), "");
}

TEST_F(ListedViewTest, ForgettingAFolderForgetsThoseBelowAndTheNextShowAsksAgain)
{
    device_.Write(TcpPacket(FileRecord(true, "DIR1")));
    browser_.Show("\\");
    device_.Write(TcpPacket(FileRecord(false, "x")));
    browser_.Show("\\DIR1");
    // Reads off the requests of both listings, so that the check at the end sees only the one made
    // after Forget.
    Wire();

    browser_.Forget("\\");
    device_.Write(TcpPacket(FileRecord(false, "new")));
    const TListingView root = browser_.Show("\\");
    ASSERT_EQ(root.Items.size(), 1u);
    EXPECT_EQ(root.Items[0].Name, "new");
    EXPECT_EQ(Wire(), "C" + TcpPacket("\\") + "L");
}

TEST_F(ListedViewTest, AFailedListingKeepsNothing)
{
    device_.Hangup();
    EXPECT_THROW(browser_.Show("\\"), TError);
    // The failed Show leaves the current path at the root.
    EXPECT_EQ(browser_.CurrentPath(), "\\");
}

} // namespace
