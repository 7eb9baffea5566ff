/*
 * Checks the tree of directory entries and how a browser fills it from a device's listings. Show
 * asks for an entry's listing once, hangs the children under it and marks it Loaded; Forget drops
 * them, so the next Show asks again. A loopback server plays the device: a test queues the answer,
 * calls Show, then reads what was asked.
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

// Builds one listing record: directory flag, 32-bit zero, name length, name. The length has a
// single byte, so a name may have at most 255 characters.
std::string FileRecord(bool directory, const std::string& name)
{
    return std::string(1, directory ? 1 : 0) + EncodeLE32(0) + static_cast<char>(name.size()) + name;
}

TEST(TesselObjectTest, FullPathStartsWithADoubledSeparatorBelowTheRoot)
{
    TTesselObject root({"\\", 0, TEntryKind::Directory});
    TTesselObject dir({"DIR1", 0, TEntryKind::Directory});
    TTesselObject sub({"SUB", 0, TEntryKind::Directory});
    // The path is built by following Parent. The root contributes its own "\" and another
    // separates it from DIR1, hence the doubling; SUB adds just one.
    dir.Parent = &root;
    sub.Parent = &dir;
    EXPECT_EQ(root.FullPath(), "\\");
    EXPECT_EQ(dir.FullPath(), "\\\\DIR1");
    EXPECT_EQ(sub.FullPath(), "\\\\DIR1\\SUB");
}

TEST(TesselObjectTest, OnlyKindDirectoryIsADirectory)
{
    EXPECT_TRUE(TTesselObject({"D", 0, TEntryKind::Directory}).IsDirectory());
    EXPECT_FALSE(TTesselObject({"F", 0, TEntryKind::File}).IsDirectory());
    EXPECT_FALSE(TTesselObject({"PRG", 0, TEntryKind::Special}).IsDirectory());
}

// The window's tree is filled by the browser from listings the device answers
// over TCP/IP; each listing shows on the wire.
class ListedTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The system completes the connection in the listening queue, so Open can return before
        // Accept is called on this same thread.
        session_.Open(TConnectRequest::Tcp(device_.Address()));
        ASSERT_TRUE(device_.Accept());
    }
    // Reading consumes, so each call returns only what was sent since the one before.
    std::string Wire() { return device_.Read(1 << 16, 300); }

    // The order matters: the session uses the host, the browser uses the session, and root_ refers
    // into the browser.
    TLoopbackServer device_;
    TRecordingHost host_;
    TDeviceSession session_{host_, {.ChangeDirFirst = true}};
    TBrowser browser_{session_};
    TTesselObject& root_ = browser_.Root();
};

TEST_F(ListedTreeTest, ListsOnceAndAdoptsTheChildren)
{
    // Queued beforehand, because Show waits for the answer and nothing else could send it
    // meanwhile.
    device_.Write(TcpPacket(FileRecord(true, "DIR1") + FileRecord(false, "a.txt")));
    browser_.Show(root_);
    browser_.Show(root_);
    EXPECT_EQ(Wire(), "C" + TcpPacket("\\") + "L");
    EXPECT_TRUE(root_.Loaded);
    const TItemList& children = root_.Children;
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->Parent, &root_);
    EXPECT_EQ(children[1]->Parent, &root_);
    EXPECT_TRUE(children[0]->IsDirectory());
    EXPECT_FALSE(children[1]->IsDirectory());

    device_.Write(TcpPacket(FileRecord(false, "b.txt")));
    TTesselObject& dir = *children[0];
    browser_.Show(dir);
    ASSERT_EQ(dir.Children.size(), 1u);
    // The device is sent a single leading separator, unlike FullPath.
    EXPECT_EQ(Wire(), "C" + TcpPacket("\\DIR1\\") + "L");
    EXPECT_EQ(dir.Children[0]->FullPath(), "\\\\DIR1\\b.txt");
}

TEST_F(ListedTreeTest, ForgettingFreesTheSubtreeAndTheNextShowAsksAgain)
{
    device_.Write(TcpPacket(FileRecord(true, "DIR1")));
    browser_.Show(root_);
    device_.Write(TcpPacket(FileRecord(false, "x")));
    browser_.Show(*root_.Children[0]);
    // Discards the first two requests, so that the last check sees only the one made after Forget.
    Wire();

    // DIR1 and its child are destroyed here; references to them must not be used afterwards, while
    // root_ stays valid.
    browser_.Forget(root_);
    EXPECT_FALSE(root_.Loaded);
    EXPECT_TRUE(root_.Children.empty());

    device_.Write(TcpPacket(FileRecord(false, "new")));
    browser_.Show(root_);
    ASSERT_EQ(root_.Children.size(), 1u);
    EXPECT_EQ(root_.Children[0]->Name, "new");
    EXPECT_EQ(Wire(), "C" + TcpPacket("\\") + "L");
}

TEST_F(ListedTreeTest, AFailedListingLeavesTheEntryUnlisted)
{
    device_.Hangup();
    EXPECT_THROW(browser_.Show(root_), TError);
    EXPECT_FALSE(root_.Loaded);
    EXPECT_TRUE(root_.Children.empty());
}

} // namespace
