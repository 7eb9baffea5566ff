/*
 * Checks that TFd closes its descriptor exactly once, however it is moved, reset, released or
 * closed. The tests keep the bare number aside and ask the kernel about it through IsOpen, since
 * an emptied owner can no longer tell.
 */
#include "platform/Fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

bool IsOpen(int fd)
{
    // F_GETFD changes nothing and fails on a number that is not open.
    return ::fcntl(fd, F_GETFD) >= 0;
}

// A fresh descriptor on /dev/null.
int OpenNull()
{
    // open gives the lowest free number, so one just closed comes back at the next call, provided
    // no other thread opens something in between.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

} // namespace

TEST(Fd, TheLastOwnerClosesOnceAndAMovedFromOwnerClosesNothing)
{
    int number = -1;
    {
        TFd first(OpenNull());
        number = first.Get();
        TFd second(std::move(first));
        EXPECT_FALSE(first.Valid());
        EXPECT_EQ(first.Get(), -1);
        EXPECT_EQ(second.Get(), number);

        TFd third;
        third = std::move(second);
        EXPECT_FALSE(second.Valid());
        EXPECT_TRUE(IsOpen(number));

        third.Reset();
        EXPECT_FALSE(IsOpen(number));
        // The system hands the same number out again: the emptied owners
        // going out of scope must leave the new descriptor alone.
        ASSERT_EQ(OpenNull(), number);
    }
    EXPECT_TRUE(IsOpen(number)) << "a moved-from or reset owner closed a descriptor it no longer held";
    ::close(number);
}

TEST(Fd, AssigningOverAnOwnerClosesWhatItHeld)
{
    TFd a(OpenNull());
    TFd b(OpenNull());
    // Both numbers are noted before the move, after which a reports the other one.
    const int old = a.Get();
    const int kept = b.Get();
    a = std::move(b);
    EXPECT_FALSE(IsOpen(old));
    EXPECT_EQ(a.Get(), kept);
    EXPECT_TRUE(IsOpen(kept));

    TFd& same = a;
    a = std::move(same); // assigning an owner to itself keeps the descriptor
    EXPECT_TRUE(IsOpen(kept));
}

TEST(Fd, ReleaseAndCloseHandTheDescriptorOverOnce)
{
    TFd released(OpenNull());
    const int handedOver = released.Release();
    EXPECT_FALSE(released.Valid());
    {
        // Moves from an owner that holds nothing any more; its end must not close the number
        // handed over.
        TFd emptied = std::move(released);
    }
    EXPECT_TRUE(IsOpen(handedOver));
    ::close(handedOver);

    TFd closed(OpenNull());
    const int number = closed.Get();
    EXPECT_TRUE(closed.Close());
    EXPECT_FALSE(closed.Valid());
    EXPECT_FALSE(IsOpen(number));
    EXPECT_TRUE(closed.Close()) << "closing an empty owner is no failure";

    TFd invalid(-1);
    EXPECT_FALSE(invalid.Valid());
}
