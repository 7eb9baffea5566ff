#include "tests/link/DeviceWire.h"
#include "platform/Error.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RecordingHost.h"
#include "link/XModemServer.h"

#include <gtest/gtest.h>

namespace {

// One record of a listing answer: a directory flag, a 4-byte size (here 0), the name's length in
// one byte, then the name. "x" as a file gives five zero bytes, 1 and 'x', 7 bytes in all.
std::string FileRecord(bool directory, const std::string& name)
{
    return std::string(1, directory ? 1 : 0) + EncodeLE32(0) + static_cast<char>(name.size()) + name;
}

TEST(TesselObjectTest, FullPathStartsWithADoubledSeparatorBelowTheRoot)
{
    TTesselObject root(nullptr, "\\", 0, TTesselObject::KindDirectory);
    TTesselObject dir(nullptr, "DIR1", 0, TTesselObject::KindDirectory);
    TTesselObject sub(nullptr, "SUB", 0, TTesselObject::KindDirectory);
    // Parents are linked by hand here; GetChildren does it for listed entries.
    dir.Parent = &root;
    sub.Parent = &dir;
    EXPECT_EQ(root.FullPath(), "\\");
    EXPECT_EQ(dir.FullPath(), "\\\\DIR1");
    EXPECT_EQ(sub.FullPath(), "\\\\DIR1\\SUB");
}

// The device answers listings over TCP/IP; each listing shows on the wire.
class ListedTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_.Open("TCP/IP", device_.Address());
        ASSERT_TRUE(device_.Accept());
    }
    std::string Wire() { return device_.Read(1 << 16, 300); }

    TLoopbackServer device_;
    TRecordingHost host_;
    TXModemServer server_{host_};
    TTesselObject root_{&server_, "\\", 0, TTesselObject::KindDirectory};
};

TEST_F(ListedTreeTest, ListsOnceAndAdoptsTheChildren)
{
    // The answer can be written before the question: it waits in the socket until GetChildren
    // reads it, so no second thread is needed.
    device_.Write(TcpPacket(FileRecord(true, "DIR1") + FileRecord(false, "a.txt")));
    TItemList& children = root_.GetChildren();
    // The second call must return the same list, and the single request on the wire shows that it
    // asked nothing.
    EXPECT_EQ(&root_.GetChildren(), &children);
    EXPECT_EQ(Wire(), "C" + TcpPacket("\\") + "L");
    EXPECT_TRUE(root_.Loaded);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->Parent, &root_);
    EXPECT_EQ(children[1]->Parent, &root_);
    EXPECT_TRUE(children[0]->IsDirectory());
    EXPECT_FALSE(children[1]->IsDirectory());

    device_.Write(TcpPacket(FileRecord(false, "b.txt")));
    TTesselObject& dir = *children[0];
    ASSERT_EQ(dir.GetChildren().size(), 1u);
    // The path in the request has one leading separator and a closing one, unlike the doubled
    // start that FullPath gives.
    EXPECT_EQ(Wire(), "C" + TcpPacket("\\DIR1\\") + "L");
    EXPECT_EQ(dir.Children[0]->FullPath(), "\\\\DIR1\\b.txt");
}

TEST_F(ListedTreeTest, ClearChildrenMakesTheNextCallAskAgain)
{
    device_.Write(TcpPacket(FileRecord(true, "DIR1")));
    root_.GetChildren();
    device_.Write(TcpPacket(FileRecord(false, "x")));
    root_.Children[0]->GetChildren();
    // Discards the first two requests, so that the last check sees only the one made after
    // clearing.
    Wire();

    root_.ClearChildren();
    EXPECT_FALSE(root_.Loaded);
    EXPECT_TRUE(root_.Children.empty());

    device_.Write(TcpPacket(FileRecord(false, "new")));
    ASSERT_EQ(root_.GetChildren().size(), 1u);
    EXPECT_EQ(root_.Children[0]->Name, "new");
    EXPECT_EQ(Wire(), "C" + TcpPacket("\\") + "L");
}

TEST_F(ListedTreeTest, AFailedListingLeavesTheEntryUnlisted)
{
    device_.Hangup();
    EXPECT_THROW(root_.GetChildren(), TError);
    EXPECT_FALSE(root_.Loaded);
    EXPECT_TRUE(root_.Children.empty());
}

} // namespace
