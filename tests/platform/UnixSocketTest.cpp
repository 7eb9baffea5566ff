/*
 * Tries the local-socket calls on real sockets in a scratch folder: listening, connecting,
 * accepting, passing descriptors and naming the peer. The fixture makes a new folder for each test
 * and removes it afterwards. Several tests listen at its path and then hold both ends of one
 * connection in the same process. Received messages come back as text, so a time-out shows up as a
 * readable mismatch. The last test forks, so that the peer is another process.
 */
#include "platform/UnixSocket.h"

#include "platform/Error.h"
#include "tests/support/ErrorMessage.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class UnixSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the real name over the six X's in place, so folder_ must hold them before
        // the call and path_ can be built only after it.
        folder_ = ::testing::TempDir() + "unix-socket-XXXXXX";
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr);
        path_ = folder_ + "/test.sock";
    }
    // The socket file goes first, since rmdir removes only an empty folder.
    void TearDown() override
    {
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }

    // A connection made and accepted: client first, server second.
    std::pair<TFd, TFd> Connected(int listening)
    {
        // The kernel completes the connect while it waits in the listener's queue, so one thread
        // can connect first and accept afterwards.
        TFd client = ConnectUnix(path_);
        EXPECT_TRUE(client.Valid());
        pollfd ready{listening, POLLIN, 0};
        EXPECT_EQ(::poll(&ready, 1, 5000), 1);
        TFd server = AcceptUnix(listening);
        EXPECT_TRUE(server.Valid());
        return {std::move(client), std::move(server)};
    }

    std::string Receive(int socket, TFd& fd, int timeoutMs = 5000)
    {
        char buffer[256];
        const long got = ReceiveWithFd(socket, buffer, sizeof(buffer), timeoutMs, fd);
        // Below 0 is a time-out, while 0 gives an empty string, so a closed peer is told apart
        // from a silent one.
        return got < 0 ? "(time-out)" : std::string(buffer, static_cast<std::size_t>(got));
    }

    std::string folder_;
    std::string path_;
};

} // namespace

TEST_F(UnixSocket, ListensWithMode0600AndAcceptsOnlyWhenAConnectionWaits)
{
    const TFd listening = ListenUnix(path_);
    struct stat status { };
    ASSERT_EQ(::lstat(path_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_FALSE(AcceptUnix(listening.Get()).Valid()) << "nothing waits: the accept must not block";

    auto [client, server] = Connected(listening.Get());
    SendWithFd(client.Get(), "hello");
    TFd none;
    EXPECT_EQ(Receive(server.Get(), none), "hello");
    EXPECT_FALSE(none.Valid());
}

TEST_F(UnixSocket, AnExistingPathIsRefusedAndNothingListeningIsNoError)
{
    ASSERT_FALSE(ConnectUnix(path_).Valid());
    // ConnectUnix must leave errno as the connect set it: it alone tells a missing socket from a
    // refused one.
    EXPECT_EQ(errno, ENOENT);

    {
        const TFd listening = ListenUnix(path_);
    }
    // The socket file of a listener that has gone: a refusal, not a raise.
    errno = 0;
    EXPECT_FALSE(ConnectUnix(path_).Valid());
    EXPECT_EQ(errno, ECONNREFUSED);
    // The socket file left behind is enough to make a new listen fail.
    EXPECT_NE(Message([&] { ListenUnix(path_); }).find("Cannot listen at " + path_), std::string::npos);
    // A path of 200 characters does not fit a socket address, and that raises instead of returning
    // an invalid descriptor.
    EXPECT_NE(Message([&] { ConnectUnix(std::string(200, 'x')); }).find("longer than"), std::string::npos);
}

TEST_F(UnixSocket, PeerOfNamesTheProcessAtTheOtherEnd)
{
    const TFd listening = ListenUnix(path_);
    auto [client, server] = Connected(listening.Get());
    const TPeer peer = PeerOf(server.Get());
    // Both ends belong to this process, so its own ids are the expected answer.
    EXPECT_EQ(peer.Pid, ::getpid());
    EXPECT_EQ(peer.Uid, ::geteuid());
    EXPECT_EQ(peer.Gid, ::getegid());
}

TEST_F(UnixSocket, APassedDescriptorArrivesWithItsMessageAndWorks)
{
    const TFd listening = ListenUnix(path_);
    auto [client, server] = Connected(listening.Get());
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    TFd readEnd(pipeEnds[0]);
    TFd writeEnd(pipeEnds[1]);

    SendWithFd(server.Get(), "take this", writeEnd.Get());
    writeEnd.Reset(); // only the passed copy is left
    TFd got;
    EXPECT_EQ(Receive(client.Get(), got), "take this");
    ASSERT_TRUE(got.Valid());
    EXPECT_NE(::fcntl(got.Get(), F_GETFD) & FD_CLOEXEC, 0)
        << "a received descriptor must not leak into children";
    ASSERT_EQ(::write(got.Get(), "xyz", 3), 3);
    // Closing the last write end lets the second read below return 0; with another copy open it
    // would block.
    got.Reset();
    char buffer[8];
    EXPECT_EQ(::read(readEnd.Get(), buffer, sizeof(buffer)), 3);
    EXPECT_EQ(::read(readEnd.Get(), buffer, sizeof(buffer)), 0) << "the received copy was the last writer";

    EXPECT_NE(Message([&] { SendWithFd(server.Get(), "", readEnd.Get()); }).find("without bytes"),
              std::string::npos);
}

TEST_F(UnixSocket, APeerThatClosesReadsAsZeroAndSendingToItRaisesWithoutASignal)
{
    const TFd listening = ListenUnix(path_);
    auto [client, server] = Connected(listening.Get());
    SendWithFd(client.Get(), "last words");
    client.Reset();
    TFd none;
    EXPECT_EQ(Receive(server.Get(), none), "last words");
    char buffer[16];
    EXPECT_EQ(ReceiveWithFd(server.Get(), buffer, sizeof(buffer), 5000, none), 0);
    // Without MSG_NOSIGNAL this would end the test program with SIGPIPE.
    EXPECT_NE(Message([&] {
                  // The first raise ends the loop, so a further send runs only if the one before
                  // it went through.
                  for (int i = 0; i < 4; ++i)
                      SendWithFd(server.Get(), "anyone?");
              }).find("Cannot send on a local socket"),
              std::string::npos);
}

TEST_F(UnixSocket, AReceiveEndsAfterItsTimeOutWhenNothingComes)
{
    const TFd listening = ListenUnix(path_);
    auto [client, server] = Connected(listening.Get());
    TFd none;
    EXPECT_EQ(Receive(server.Get(), none, 50), "(time-out)");
    EXPECT_EQ(Receive(server.Get(), none, 0), "(time-out)");
}

TEST_F(UnixSocket, AConnectionFromAChildProcessNamesTheChild)
{
    const TFd listening = ListenUnix(path_);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status, as a failed check in it would not reach the
    // parent, and _exit keeps it from running TearDown on the folder both share.
    if (child == 0) {
        const TFd connection = ConnectUnix(path_);
        char byte = 0;
        TFd none;
        // Held open until the parent has looked.
        _exit(connection.Valid() && ReceiveWithFd(connection.Get(), &byte, 1, 5000, none) == 1 ? 0 : 1);
    }
    pollfd ready{listening.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    const TFd server = AcceptUnix(listening.Get());
    ASSERT_TRUE(server.Valid());
    EXPECT_EQ(PeerOf(server.Get()).Pid, child);
    // This byte lets the child leave, so it is sent only after its pid has been compared.
    SendWithFd(server.Get(), "k");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
