// The agent served in this process, against the simulated device on both
// lines, and talked to frame by frame.

#include "agent/Agent.h"
#include "agent/SocketActivation.h"
#include "app/AgentFolder.h"
#include "platform/Utils.h"
#include "platform/WireBytes.h"
#include "tests/agent/AgentClient.h"
#include "tests/support/HangingAddress.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SimulatedDevice.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace AgentMessage;

namespace {

// A runtime folder of the test's own, as XDG_RUNTIME_DIR while it runs.
class TPrivateRuntime {
public:
    // Has to exist before anything in the test calls AgentFolder(), since the variable is read
    // from the environment at that moment.
    TPrivateRuntime()
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            old_ = old;
        ::setenv("XDG_RUNTIME_DIR", (runtime_ / "").c_str(), 1);
    }
    ~TPrivateRuntime()
    {
        // An unset variable is unset again rather than left empty, as the two differ to programs
        // that read it.
        if (old_)
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::string operator/(const std::string& name) const { return runtime_ / name; }

private:
    TScratchFolder runtime_;
    std::optional<std::string> old_;
};

// The agent on a thread of the test, stopped and joined at the end.
class TRunningAgent {
public:
    // Builds the agent on the caller's thread and gives only Run to the other one. A TAgent
    // constructor that throws therefore throws here, and Socket() can be used as soon as this
    // returns. With `run` false nothing is started and the destructor has nothing to stop.
    explicit TRunningAgent(TAgentOptions options = {}, bool run = true)
    {
        if (options.Folder.empty())
            options.Folder = AgentFolder();
        // Called by the agent's thread while the test may be in Log(), hence the mutex. It
        // captures `this`, so the object must stay where it was built.
        options.Log = [this](const std::string& line) {
            const std::lock_guard<std::mutex> lock(mutex_);
            log_ += line + "\n";
        };
        agent_ = std::make_unique<TAgent>(std::move(options));
        // Without launch::async the library could defer the call until somebody waits for the
        // future, and no client would be served.
        if (run)
            ended_ = std::async(std::launch::async, [this] { agent_->Run(); });
    }
    ~TRunningAgent()
    {
        // Waits here rather than in the members' destructors: log_ and mutex_ are destroyed before
        // ended_ and agent_, and Run may still be logging. Stop is also called when Run has
        // already returned by itself.
        if (ended_.valid()) {
            agent_->Stop();
            ended_.wait();
        }
    }
    const std::string& Socket() const { return agent_->SocketPath(); }
    // Whether Run returned within timeoutMs.
    bool Ended(int timeoutMs)
    {
        // wait_for leaves the future valid, so a test can ask repeatedly and the destructor can
        // still wait. It needs an agent built with `run` true, since an invalid future must not be
        // waited on.
        return ended_.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    }
    std::string Log() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy made under the lock, so the caller can search it while the agent goes on
        // logging.
        return log_;
    }

private:
    std::unique_ptr<TAgent> agent_;
    std::future<void> ended_;
    mutable std::mutex mutex_;
    std::string log_;
};

TLineKind KindOf(TTransport line)
{
    return line == TTransport::Serial ? TLineKind::Serial : TLineKind::Tcp;
}

// Sends the device's change-folder command on a lent line, as a program's
// own connection would, and takes the device's acknowledgement (serial).
void ChangeFolderOn(int fd, TTransport line, const std::string& folder)
{
    // The two lines frame the same command differently. For \PICS\, six characters, serial sends
    // C, the length as 00 06 with the high byte first, the name and its Sum8. TCP sends C, the
    // length as 06 00 00 00 with the low byte first, and the name with no check byte.
    std::string frame = "C";
    if (line == TTransport::Serial) {
        frame += static_cast<char>(folder.size() >> 8);
        frame += static_cast<char>(folder.size() & 0xFF);
        frame += folder + static_cast<char>(Sum8(folder));
    } else {
        for (int shift = 0; shift < 32; shift += 8)
            frame += static_cast<char>(folder.size() >> shift);
        frame += folder;
    }
    // send works on sockets alone, so the serial descriptor needs write. MSG_NOSIGNAL turns a
    // closed TCP connection into an error instead of a SIGPIPE that would end the test program.
    const ssize_t sent = line == TTransport::Serial ? ::write(fd, frame.data(), frame.size())
                                                    : ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    // An ASSERT in a helper returns from the helper, not from the test; the caller goes on and its
    // own check of the device's log fails.
    ASSERT_EQ(sent, static_cast<ssize_t>(frame.size())) << "cannot send on the lent line";
    if (line == TTransport::Serial) {
        // Bounds the wait, so that a silent device fails the test after 5 s instead of blocking
        // the read. Nothing is read on TCP, where the callers look in the device's command log.
        pollfd ready{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 5000), 1);
        char ack = 0;
        ASSERT_EQ(::read(fd, &ack, 1), 1);
        EXPECT_EQ(ack, '\x06');
    }
}

class AgentLines : public ::testing::TestWithParam<TTransport> {
protected:
    // The folder is made on disk in the device's root, so that the tests have a place to move to.
    AgentLines() : device_(root_ / "") { std::filesystem::create_directory(root_ / "PICS"); }

    // A program that has asked to attach to the line.
    TRawAgentClient Attaching(const std::string& program, TTurnPriority priority = TTurnPriority::Person)
    {
        // Does not wait for an answer: the caller expects Attached if the line is free and Waiting
        // if another program has its turn.
        TRawAgentClient client(agent_.Socket(), program);
        client.Send(
            Attach{KindOf(GetParam()), device_.Where(GetParam()), TDeviceActivity::Opening, priority});
        return client;
    }

    // Two programs attached to the line one after the other, each first
    // turn ended.
    std::pair<TRawAgentClient, TRawAgentClient> BothAttached(const std::string& first,
                                                             const std::string& second)
    {
        // Attached brings a turn with it, so the second program is kept waiting until the first
        // sends EndTurn. All four messages are consumed here, and a test starts with nothing
        // unread on either connection and the line free.
        TRawAgentClient a = Attaching(first);
        a.Expect<AgentMessage::Attached>();
        TRawAgentClient b = Attaching(second);
        b.Expect<Waiting>();
        a.Expect<Wanted>();
        a.Send(EndTurn{});
        b.Expect<AgentMessage::Attached>();
        b.Send(EndTurn{});
        EXPECT_TRUE(b.NothingPending()) << "its turn has ended by now";
        return {std::move(a), std::move(b)};
    }

    // Whether the device is sent C for folder (since the last look).
    bool DeviceMovedTo(const std::string& folder)
    {
        const bool moved = device_.WaitFor(
            [&] {
                const std::vector<std::string> log = device_.CommandLog();
                return std::find(log.begin() + static_cast<long>(seen_), log.end(), "C " + folder) !=
                       log.end();
            },
            10000);
        // What has been logged so far counts as seen, whether the folder was found or not.
        seen_ = device_.CommandLog().size();
        return moved;
    }

    // The order of these members matters. runtime_ sets the environment before agent_ asks for its
    // folder, and root_ exists before device_ uses it. agent_ comes last and so is destroyed
    // first, stopping while the device and the folders are still there.
    TPrivateRuntime runtime_;
    TScratchFolder root_;
    TSimulatedDevice device_;
    std::size_t seen_ = 0;
    TRunningAgent agent_{[] {
        TAgentOptions options;
        options.QuietMs = 200; // the drain after a dead holder, short for the test
        return options;
    }()};
};

} // namespace

TEST_P(AgentLines, TwoProgramsTakeTurnsOnOneLineAndEachTurnGetsTheLine)
{
    TRawAgentClient first = Attaching("LinkbenchPc");
    // The first program on a fresh line has nothing to learn, so its grant lists no changes.
    const AgentMessage::Attached firstGrant = first.Expect<AgentMessage::Attached>();
    EXPECT_TRUE(firstGrant.Grant.Changes.Empty());
    TFd firstLine = first.TakeLent();
    ASSERT_TRUE(firstLine.Valid()) << "the line's descriptor comes with Attached";

    // The second waits, told for whom; the holder is told someone waits.
    TRawAgentClient second = Attaching("linkbench");
    const Waiting waiting = second.Expect<Waiting>();
    EXPECT_EQ(waiting.Program, "LinkbenchPc");
    EXPECT_EQ(waiting.Activity, TDeviceActivity::Opening);
    first.Expect<Wanted>();

    // The holder's turn talks to the device on the lent line.
    ChangeFolderOn(firstLine.Get(), GetParam(), "\\PICS\\");
    EXPECT_TRUE(DeviceMovedTo("\\PICS\\"));
    EXPECT_TRUE(second.NothingPending()) << "no grant while the first holds the turn";

    TDeviceChanges changes;
    changes.Folders = {"\\PICS"};
    // The holder reports what it did to the device as it ends its turn; the agent passes this on
    // to the others.
    first.Send(EndTurn{changes, false});
    const AgentMessage::Attached secondGrant = second.Expect<AgentMessage::Attached>();
    // True although this is the second program's first turn: it must not assume the device is in
    // its starting folder.
    EXPECT_TRUE(secondGrant.Grant.OthersUsedLine) << "the device's folder is the first program's";
    TFd secondLine = second.TakeLent();
    ASSERT_TRUE(secondLine.Valid());
    ChangeFolderOn(secondLine.Get(), GetParam(), "\\");
    EXPECT_TRUE(DeviceMovedTo("\\"));

    // The first asks again: it waits for the second, then learns another
    // used the line and what it changed.
    first.Send(Turn{TDeviceActivity::Listing, TTurnPriority::Person});
    EXPECT_EQ(first.Expect<Waiting>().Program, "linkbench");
    second.Expect<Wanted>();
    TDeviceChanges secondChanges;
    secondChanges.Folders = {"\\"};
    second.Send(EndTurn{secondChanges, false});
    EXPECT_EQ(first.Expect<Changed>().Changes.Folders, std::vector<std::string>{"\\"});
    const Granted again = first.Expect<Granted>();
    EXPECT_TRUE(again.Grant.OthersUsedLine);
    EXPECT_EQ(again.Grant.Changes.Folders, std::vector<std::string>{"\\"});
    // The descriptor from the first Attached is used again, as a later turn on the same line needs
    // no new one.
    ChangeFolderOn(firstLine.Get(), GetParam(), "\\PICS\\");
    EXPECT_TRUE(DeviceMovedTo("\\PICS\\"));

    // The second hears of the first's changes at once, and in its next grant.
    first.Send(EndTurn{changes, false});
    EXPECT_EQ(second.Expect<Changed>().Changes.Folders, std::vector<std::string>{"\\PICS"});
    second.Send(Turn{TDeviceActivity::Listing, TTurnPriority::Person});
    // Granted without a Waiting before it, since the line was free when the turn was asked for.
    const Granted secondAgain = second.Expect<Granted>();
    EXPECT_EQ(secondAgain.Grant.Changes.Folders, std::vector<std::string>{"\\PICS"});
    second.Send(EndTurn{});

    // A turn of the same program twice in a row: nobody else used the line.
    second.Send(Turn{TDeviceActivity::Listing, TTurnPriority::Person});
    const Granted alone = second.Expect<Granted>();
    EXPECT_FALSE(alone.Grant.OthersUsedLine);
    // The \PICS reported in the grant before is not repeated: a change is handed over once.
    EXPECT_TRUE(alone.Grant.Changes.Empty());
    EXPECT_TRUE(first.NothingPending()) << "nobody waits: no Wanted, no Changed";

    second.Send(AgentMessage::Status{});
    const StatusReply status = second.Expect<StatusReply>();
    // The list has an entry for a line, not for a program, so two attached programs still make
    // one.
    ASSERT_EQ(status.Lines.size(), 1u);
    EXPECT_NE(status.Lines[0].find(device_.Where(GetParam())), std::string::npos) << status.Lines[0];
    // Both clients live in this process, so the agent sees the same pid for each and only the
    // names tell them apart.
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(status.Lines[0], device_.Where(GetParam()) +
                                   (GetParam() == TTransport::Serial ? " (serial)" : " (TCP/IP)") +
                                   ": the device is listing for linkbench (pid " + pid +
                                   "); also attached: LinkbenchPc (pid " + pid + ")");
    // The second program still holds its turn, so the mount and then the first program have to
    // queue. The status lists the first program ahead of the mount, although the mount asked
    // earlier, because a person's turn outranks background work.
    TRawAgentClient mount = Attaching("linkbench mount", TTurnPriority::Background);
    mount.Expect<Waiting>();
    second.Expect<Wanted>();
    first.Send(Turn{TDeviceActivity::Copying, TTurnPriority::Person});
    first.Expect<Waiting>();
    second.Send(AgentMessage::Status{});
    const std::string queue = second.Expect<StatusReply>().Lines.at(0);
    EXPECT_NE(queue.find("; waiting: LinkbenchPc (pid " + pid + ") for copying, linkbench mount (pid " + pid +
                         ") for opening the connection (background)"),
              std::string::npos)
        << queue;
}

TEST_P(AgentLines, APersonsTurnGoesBeforeBackgroundWork)
{
    auto [holder, mount] = BothAttached("linkbench", "linkbench mount");

    holder.Send(Turn{TDeviceActivity::Copying, TTurnPriority::Person});
    holder.Expect<Granted>();
    // The mount's write-back asks first, a person's command after it.
    mount.Send(Turn{TDeviceActivity::Sending, TTurnPriority::Background});
    // Waiting names what the holder is doing, Copying, not the Sending the mount asked for.
    EXPECT_EQ(mount.Expect<Waiting>().Activity, TDeviceActivity::Copying);
    holder.Expect<Wanted>();
    // A third program, which has not attached before: priority has to hold for an Attach as it
    // does for a Turn.
    TRawAgentClient person = Attaching("LinkbenchPc");
    person.Expect<Waiting>();

    holder.Send(EndTurn{});
    person.Expect<AgentMessage::Attached>();
    // The mount is told the line went to another, not granted.
    const Waiting now = mount.Expect<Waiting>();
    EXPECT_EQ(now.Program, "LinkbenchPc");
    EXPECT_EQ(now.Activity, TDeviceActivity::Opening);
    // The new holder hears at once that somebody waits, since the mount was queued before the turn
    // began.
    person.Expect<Wanted>();
    person.Send(EndTurn{});
    // Background work is put off, not dropped: with no person waiting, the mount's one request is
    // granted.
    mount.Expect<Granted>();
}

TEST_P(AgentLines, AProgramThatDiesInItsTurnLeavesNothingAndTheNextGetsTheLine)
{
    // Attached beforehand and between turns, so that it is there to be told of the death and has
    // an earlier view of the device that goes stale.
    TRawAgentClient other = Attaching("linkbench");
    other.Expect<AgentMessage::Attached>();
    other.Send(EndTurn{});

    // Held by a pointer so that the connection can be ended in the middle of the test.
    auto dying = std::make_unique<TRawAgentClient>(agent_.Socket(), "LinkbenchPc");
    dying->Send(Attach{KindOf(GetParam()), device_.Where(GetParam()), TDeviceActivity::Opening,
                       TTurnPriority::Person});
    dying->Expect<AgentMessage::Attached>();
    const std::string temp = root_ / "copy.part";
    SaveStringToFile("half a copy", temp);
    const std::string kept = root_ / "kept.part";
    SaveStringToFile("done", kept);
    // Temp names a file to remove if the program dies, and TempDone takes the name off again. Of
    // the two files, only copy.part is still named when the connection ends.
    dying->Send(Temp{temp});
    dying->Send(Temp{kept});
    dying->Send(TempDone{kept});
    {
        // Closed at the end of this block, so that the test keeps no descriptor of its own to the
        // line when the program goes.
        TFd line = dying->TakeLent();
        ChangeFolderOn(line.Get(), GetParam(), "\\PICS\\");
    }
    other.Send(Turn{TDeviceActivity::Listing, TTurnPriority::Person});
    other.Expect<Waiting>();
    dying->Expect<Wanted>();
    dying.reset(); // its connection ends with the turn held

    // A program that died sent no EndTurn with its changes, so the agent has to tell the others
    // that anything may be different.
    EXPECT_TRUE(other.Expect<Changed>().Changes.Everything);
    const Granted grant = other.Expect<Granted>();
    EXPECT_TRUE(grant.Grant.Changes.Everything);
    EXPECT_TRUE(grant.Grant.OthersUsedLine);
    EXPECT_FALSE(std::filesystem::exists(temp)) << "its temporary file is removed";
    EXPECT_TRUE(std::filesystem::exists(kept)) << "a file it was done with stays";
    // The lines recover differently. A TCP socket is dropped, and the device is reached over a new
    // connection; the serial port stays open and is passed on after the device has been silent for
    // QuietMs, 200 ms here.
    if (GetParam() == TTransport::Tcp) {
        // The socket was closed: the next Attach connects anew.
        other.Send(Attach{TLineKind::Tcp, device_.Tcp(), TDeviceActivity::Opening, TTurnPriority::Person});
        other.Expect<AgentMessage::Attached>();
    } else {
        EXPECT_NE(agent_.Log().find("is quiet again"), std::string::npos) << agent_.Log();
    }
    TFd line = other.TakeLent();
    ASSERT_TRUE(line.Valid());
    ChangeFolderOn(line.Get(), GetParam(), "\\");
    EXPECT_TRUE(DeviceMovedTo("\\"));
}

TEST_P(AgentLines, AProgramThatDoesNotReadIsNotFloodedAndLearnsAllInItsNextTurn)
{
    auto [busy, idle] = BothAttached("linkbench", "linkbench mount");

    // Many turns of the other, each with a change, while it reads nothing:
    // more than its socket holds, so an agent that told it each would stop.
    TDeviceChanges changes;
    // The backslash and kMaxText - 1 letters make a name of exactly kMaxText characters, so that
    // unread messages fill the socket quickly.
    changes.Folders = {"\\" + std::string(kMaxText - 1, 'F')};
    for (int turn = 0; turn < 400; ++turn) {
        busy.Send(Turn{TDeviceActivity::Sending, TTurnPriority::Person});
        // Each turn is granted with the idle program's messages still unread. An agent blocked in
        // a send to that program would never get this answer out.
        busy.Expect<Granted>();
        busy.Send(EndTurn{changes, false});
    }

    idle.Send(Turn{TDeviceActivity::Listing, TTurnPriority::Person});
    int told = 0;
    // Reads the few Changed messages that were sent and stops at the grant. The 400 reports of one
    // folder arrive there as a single entry, equal to changes.Folders, so repeats are merged.
    for (std::optional<TAgentMessage> message; (message = idle.Next());) {
        if (std::holds_alternative<Changed>(*message)) {
            ++told;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Granted>(*message));
        EXPECT_EQ(std::get<Granted>(*message).Grant.Changes.Folders, changes.Folders);
        break;
    }
    // At least one, because a program that keeps up is told at once; at most five, because the
    // agent must stop telling one that does not read.
    EXPECT_GE(told, 1);
    EXPECT_LE(told, 5) << "told of changes while it read nothing";
}

TEST_P(AgentLines, AHolderThatReadsNothingIsLetGoAndTheOthersGoOn)
{
    TRawAgentClient holder = Attaching("linkbench");
    holder.Expect<AgentMessage::Attached>();
    // It asks and asks, reading no answer, until its socket takes no more.
    const std::string ask = EncodeFrame(AgentMessage::Status{});
    // MSG_DONTWAIT makes send fail instead of block once the buffers are full, which ends the
    // loop. MSG_NOSIGNAL covers the other way out, the agent having closed the connection already.
    while (::send(holder.Socket(), ask.data(), ask.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
    }

    TRawAgentClient other = Attaching("LinkbenchPc");
    std::optional<TAgentMessage> message;
    // Waiting may or may not come first, depending on whether the agent has dropped the holder by
    // the time this program asks. Both are accepted, as long as Attached follows.
    while ((message = other.Next()) && std::holds_alternative<Waiting>(*message)) {
    }
    ASSERT_TRUE(message && std::holds_alternative<AgentMessage::Attached>(*message))
        << "the agent stopped in a send to the holder";
    EXPECT_NE(agent_.Log().find("linkbench (pid " + std::to_string(::getpid()) +
                                ") does not read what the agent says"),
              std::string::npos)
        << agent_.Log();
}

TEST_P(AgentLines, ALineTheLastProgramLetsGoIsClosedAndOpenedAgainForTheNext)
{
    {
        TRawAgentClient only = Attaching("linkbench");
        only.Expect<AgentMessage::Attached>();
        // Sent with the turn still held and no EndTurn before it: letting go of the line ends the
        // turn as well.
        only.Send(Detach{true});
        only.Send(AgentMessage::Status{});
        // The answer comes on the connection that sent Detach, after it, so an empty list shows
        // that the line was gone by then.
        EXPECT_TRUE(only.Expect<StatusReply>().Lines.empty());
    }
    // Checked on serial alone, where an open port keeps others out. The TCP case is covered by
    // attaching again below.
    if (GetParam() == TTransport::Serial) {
        // Closed means closed: the port is free for anyone.
        EXPECT_NE(TSerialPort::Open(device_.Pty()), nullptr);
    }
    TRawAgentClient next = Attaching("linkbench");
    next.Expect<AgentMessage::Attached>();
    TFd line = next.TakeLent();
    ChangeFolderOn(line.Get(), GetParam(), "\\PICS\\");
    EXPECT_TRUE(DeviceMovedTo("\\PICS\\"));
}

INSTANTIATE_ON_BOTH_LINES(AgentLines);

namespace {

// Gives a test its runtime folder and no agent: the tests below need agents with different
// options, or have to end one midway.
class AgentTest : public ::testing::Test {
protected:
    TPrivateRuntime runtime_;
};

} // namespace

TEST_F(AgentTest, AttachingToALineThatCannotBeOpenedSaysWhy)
{
    TAgentOptions options;
    // Keeps the attempt at the silent address short, 0.3 s.
    options.ConnectMs = 300;
    TRunningAgent agent(std::move(options));
    TRawAgentClient client(agent.Socket(), "linkbench");
    client.Send(Attach{TLineKind::Serial, runtime_ / "no-such-port", TDeviceActivity::Opening,
                       TTurnPriority::Person});
    const AttachFailed failed = client.Expect<AttachFailed>();
    // The cause travels as an errno value beside the text, so a program can tell a missing port,
    // ENOENT, from one in use, EBUSY, without reading the words.
    EXPECT_EQ(failed.SystemError, ENOENT);
    EXPECT_EQ(failed.Text, "Cannot open " + (runtime_ / "no-such-port") + ": No such file or directory");

    // The port is someone else's: busy.
    TScratchFolder root;
    TSimulatedDevice device(root / "");
    const auto holder = TSerialPort::Open(device.Pty());
    ASSERT_NE(holder, nullptr);
    // The same connection asks again after each failure; a failed Attach does not cost the program
    // its place with the agent.
    client.Send(Attach{TLineKind::Serial, device.Pty(), TDeviceActivity::Opening, TTurnPriority::Person});
    EXPECT_EQ(client.Expect<AttachFailed>().SystemError, EBUSY);

    // The port after the colon is not a number, so the address is refused as invalid, without the
    // wait of a connect.
    client.Send(Attach{TLineKind::Tcp, "127.0.0.1:x", TDeviceActivity::Opening, TTurnPriority::Person});
    EXPECT_EQ(client.Expect<AttachFailed>().SystemError, EINVAL);

    // An address that does not answer: every program that waits for it is
    // told so once the connect's time is up.
    const THangingAddress hanging;
    TRawAgentClient other(agent.Socket(), "LinkbenchPc");
    // Both ask before either is answered, so that they share one pending connect; the failure must
    // reach both, not just the program that started it.
    for (TRawAgentClient* asker : {&client, &other})
        asker->Send(
            Attach{TLineKind::Tcp, hanging.Address(), TDeviceActivity::Opening, TTurnPriority::Person});
    for (TRawAgentClient* asker : {&client, &other}) {
        const AttachFailed timedOut = asker->Expect<AttachFailed>();
        EXPECT_EQ(timedOut.SystemError, ETIMEDOUT);
        EXPECT_EQ(timedOut.Text, "Cannot connect to " + hanging.Address() + ": Connection timed out");
    }
    client.Send(AgentMessage::Status{});
    EXPECT_TRUE(client.Expect<StatusReply>().Lines.empty()) << "no line is left behind by a failed Attach";
}

TEST_F(AgentTest, AConnectThatHangsHoldsUpNoOtherProgram)
{
    TAgentOptions options;
    // Ten minutes, far longer than the test, so no answer below can be due to the connect having
    // timed out.
    options.ConnectMs = 600000; // it hangs for the whole test
    TRunningAgent agent(std::move(options));
    const THangingAddress hanging;
    TRawAgentClient first(agent.Socket(), "LinkbenchPc");
    TRawAgentClient second(agent.Socket(), "linkbench");
    for (TRawAgentClient* asker : {&first, &second})
        asker->Send(
            Attach{TLineKind::Tcp, hanging.Address(), TDeviceActivity::Opening, TTurnPriority::Person});

    // Another program takes its turns on another line meanwhile.
    TScratchFolder root;
    std::filesystem::create_directory(root / "PICS");
    TSimulatedDevice device(root / "");
    TRawAgentClient busy(agent.Socket(), "linkbench");
    busy.Send(Attach{TLineKind::Serial, device.Pty(), TDeviceActivity::Opening, TTurnPriority::Person});
    busy.Expect<AgentMessage::Attached>();
    TFd line = busy.TakeLent();
    ASSERT_TRUE(line.Valid());
    ChangeFolderOn(line.Get(), TTransport::Serial, "\\PICS\\");
    // Several turns, as one alone could slip through before an agent that blocks in the connect
    // got stuck.
    for (int turn = 0; turn < 3; ++turn) {
        busy.Send(EndTurn{});
        busy.Send(Turn{TDeviceActivity::Listing, TTurnPriority::Person});
        busy.Expect<Granted>();
    }
    busy.Send(AgentMessage::Status{});
    const StatusReply status = busy.Expect<StatusReply>();
    // rfind with position 0 matches at the start alone, so this picks the status line that begins
    // with the hanging address.
    const auto connecting =
        std::find_if(status.Lines.begin(), status.Lines.end(),
                     [&](const std::string& text) { return text.rfind(hanging.Address(), 0) == 0; });
    ASSERT_NE(connecting, status.Lines.end());
    EXPECT_NE(connecting->find("connecting"), std::string::npos) << *connecting;
    EXPECT_TRUE(first.NothingPending()) << "no answer before the connect has one";

    // Those who asked may give up; the line goes with the last of them.
    first.Send(Detach{false});
    second.Close();
    EXPECT_TRUE(first.NothingPending());
    busy.Send(AgentMessage::Status{});
    EXPECT_EQ(busy.Expect<StatusReply>().Lines.size(), 1u) << "only the serial line is left";
}

TEST_F(AgentTest, ADeviceNamedByItsHostsNameIsFoundWithoutHoldingTheAgent)
{
    TScratchFolder root;
    TSimulatedDevice device(root / "");
    TRunningAgent agent;
    const std::string port = device.Tcp().substr(device.Tcp().rfind(':'));
    TRawAgentClient client(agent.Socket(), "linkbench");
    // Looked up on a thread of its own; every address it has is tried.
    client.Send(Attach{TLineKind::Tcp, "localhost" + port, TDeviceActivity::Opening, TTurnPriority::Person});
    client.Expect<AgentMessage::Attached>();
    TFd line = client.TakeLent();
    ASSERT_TRUE(line.Valid());
    ChangeFolderOn(line.Get(), TTransport::Tcp, "\\");
    // The device sends no acknowledgement on TCP that the helper could read, so its log is polled
    // for the command.
    EXPECT_TRUE(device.WaitFor(
        [&] {
            const std::vector<std::string> log = device.CommandLog();
            return std::find(log.begin(), log.end(), "C \\") != log.end();
        },
        10000));
}

TEST_F(AgentTest, AnAgentThatEndsLeavesAProgramInItsTurnItsLine)
{
    TScratchFolder root;
    std::filesystem::create_directory(root / "PICS");
    TSimulatedDevice device(root / "");
    // A pointer, so that the agent can be ended while the client lives on.
    auto agent = std::make_unique<TRunningAgent>();
    TRawAgentClient holder(agent->Socket(), "linkbench");
    holder.Send(Attach{TLineKind::Tcp, device.Tcp(), TDeviceActivity::Copying, TTurnPriority::Person});
    holder.Expect<AgentMessage::Attached>();
    TFd line = holder.TakeLent();
    ASSERT_TRUE(line.Valid());
    // The destructor waits for Run to return, so the agent is gone and not merely asked to stop
    // when the next line runs.
    agent.reset(); // stopped, as --stop does, with the turn held

    EXPECT_TRUE(holder.ClosedByAgent());
    // A passed descriptor refers to the same connection as the agent's and keeps it open after the
    // agent closes its own. This holds as long as the agent does not shut the socket down, which
    // would end it for both.
    ChangeFolderOn(line.Get(), TTransport::Tcp, "\\PICS\\");
    EXPECT_TRUE(device.WaitFor(
        [&] {
            const std::vector<std::string> log = device.CommandLog();
            return std::find(log.begin(), log.end(), "C \\PICS\\") != log.end();
        },
        10000))
        << "the turn's work goes on to its end";
}

TEST_F(AgentTest, AMalformedFrameClosesThatConnectionAlone)
{
    TRunningAgent agent;
    TRawAgentClient good(agent.Socket(), "linkbench");
    // A frame starts with a four-byte length, low byte first, followed by the type. The first case
    // claims 2147483647 bytes; the second claims one byte, the type 0x63. Their explicit sizes
    // keep the zero bytes in the strings. The other three are well-formed messages sent by the
    // wrong side or at the wrong moment. `hello` says whether the client introduces itself first.
    const struct {
        const char* what;
        std::string bytes;
        bool hello;
    } cases[] = {
        {"a frame over the limit", std::string("\xff\xff\xff\x7f", 4), true},
        {"an unknown type", std::string("\x01\x00\x00\x00\x63", 5), true},
        {"a message only the agent sends", EncodeFrame(Wanted{}), true},
        {"a message before Hello", EncodeFrame(AgentMessage::Status{}), false},
        {"a turn without a line", EncodeFrame(Turn{}), true},
    };
    for (const auto& c : cases) {
        // A new connection for each case, as the agent closes the one before.
        TRawAgentClient bad(agent.Socket(), c.hello ? "bad" : "");
        bad.SendBytes(c.bytes);
        EXPECT_TRUE(bad.ClosedByAgent()) << c.what;
    }
    // This client was connected through all five cases and has been sent nothing.
    EXPECT_TRUE(good.NothingPending()) << "the others are served as before";
}

TEST_F(AgentTest, AProgramOfAnotherProtocolIsRefusedWithWhatToDo)
{
    TRunningAgent agent;
    // Built without a program name, so that the test can write the Hello itself with a version of
    // its choice.
    TRawAgentClient client(agent.Socket());
    // Derived from the constant, so that the version stays wrong when the protocol moves on.
    client.Send(Hello{kAgentProtocolVersion + 1, "linkbench"});
    // The reason is sent before the connection closes, so the user learns which side to replace
    // instead of seeing a bare disconnect.
    EXPECT_EQ(client.Expect<Refused>().Text, "The running Linkbench agent speaks protocol " +
                                                 std::to_string(kAgentProtocolVersion) + ", this program " +
                                                 std::to_string(kAgentProtocolVersion + 1) +
                                                 ": stop it with `linkbench agent --stop` and try again");
    EXPECT_TRUE(client.ClosedByAgent());
}

TEST_F(AgentTest, OneAgentAUserAndItsFilesGoWhenItEnds)
{
    // Kept outside the block, because the path is needed once the agent that gave it is gone.
    std::string socket;
    {
        TRunningAgent agent;
        socket = agent.Socket();
        EXPECT_EQ(socket, AgentSocketPath(AgentFolder()));
        EXPECT_TRUE(std::filesystem::exists(AgentPidPath(AgentFolder())));
        // The second agent is built in the same process and must still be refused. flock conflicts
        // between two opens of a file even there, while fcntl record locks would let the process
        // through. The pid in the message is therefore the test's own.
        try {
            TAgentOptions second;
            second.Folder = AgentFolder();
            TAgent refused(std::move(second));
            ADD_FAILURE() << "a second agent started";
        } catch (const TAgentRunning& e) {
            EXPECT_EQ(std::string(e.what()),
                      "A Linkbench agent runs already (pid " + std::to_string(::getpid()) + ")");
        }
        // A constructor that fails must not clean up the socket and pid file, which belong to the
        // running agent; a new client can still connect.
        TRawAgentClient still(socket, "linkbench");
        EXPECT_TRUE(still.NothingPending()) << "the refused one left the running one alone";
    }
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_FALSE(std::filesystem::exists(AgentPidPath(AgentFolder())));
    // The constructor throws if the lock is still held, so building the agent is the whole check.
    TRunningAgent next; // the lock is free again
}

TEST_F(AgentTest, ItEndsOnceNoProgramHasBeenConnectedForItsIdleTime)
{
    TAgentOptions options;
    options.IdleSeconds = 1;
    TRunningAgent agent(std::move(options));
    {
        TRawAgentClient client(agent.Socket(), "linkbench");
        // Half a second beyond the idle time of 1 s, so an agent that ignored the connected client
        // would have ended by now.
        EXPECT_FALSE(agent.Ended(1500)) << "a connected program keeps it";
    }
    // The client has gone with the block above, and the idle time runs from there; 5 s leaves room
    // for a slow machine.
    EXPECT_TRUE(agent.Ended(5000));
    EXPECT_NE(agent.Log().find("no program has used the agent for 1 s"), std::string::npos);
}

TEST_F(AgentTest, AProgramOfAnotherUserIsRefusedBeforeAnythingIsRead)
{
    // Changing to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to connect as another user";
    // A socket other users can reach, handed over as systemd hands one.
    TScratchFolder open;
    // A folder of mode 0700 would stop the stranger at the file system, and the agent's own check
    // would never be reached.
    ASSERT_EQ(::chmod((open / "").c_str(), 0755), 0);
    const std::string path = open / "agent.sock";
    TAgentOptions options;
    options.Listening = ListenUnix(path);
    // Connecting to a Unix socket takes write permission on it, which the other user is given
    // here.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    TRunningAgent agent(std::move(options));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once setuid has given up root, setgid would fail.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(2);
        TRawAgentClient stranger(path);
        // The stranger has sent no Hello, so an answer at this point shows that the agent judged
        // the connection by its user and not by a message.
        const std::optional<TAgentMessage> answer = stranger.Next();
        const bool refused = answer && std::holds_alternative<Refused>(*answer);
        // _exit ends the child without the destructors of the copied objects, which would
        // otherwise remove the parent's scratch folders. The status tells the parent which part
        // failed.
        _exit(refused && stranger.ClosedByAgent() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become another user; 1: not refused";
    EXPECT_NE(agent.Log().find("refused a program of user 65534"), std::string::npos) << agent.Log();
}

TEST(AgentSocketActivation, TheSocketSystemdHandsOverIsTakenOnceAndOnlyByItsProcess)
{
    TScratchFolder folder;
    const std::string path = folder / "activated.sock";
    const TFd listening = ListenUnix(path);
    // Done in a child because the test sets environment variables and takes over descriptor 3,
    // which would disturb the tests that run after it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Not this process's: left alone.
        ::setenv("LISTEN_PID", "1", 1);
        ::setenv("LISTEN_FDS", "1", 1);
        // LISTEN_PID names process 1, not this one, as when the variables are inherited from a
        // parent they were meant for.
        if (ListeningSocketFromSystemd().Valid())
            _exit(1);
        // systemd passes its sockets from descriptor 3 on, so the listening socket is put there.
        if (::dup2(listening.Get(), 3) != 3)
            _exit(2);
        ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
        ::setenv("LISTEN_FDS", "1", 1);
        TFd taken = ListeningSocketFromSystemd();
        // Both variables must be gone after the socket is taken, so that programs started later do
        // not believe it is theirs.
        if (taken.Get() != 3 || std::getenv("LISTEN_PID") || std::getenv("LISTEN_FDS"))
            _exit(3);
        // Leaves descriptor 3 open. The second call then finds no socket because the variables are
        // gone, not because the descriptor was closed.
        static_cast<void>(taken.Release());
        if (ListeningSocketFromSystemd().Valid())
            _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    // A status from 1 to 4 names the step that failed: a foreign socket taken, dup2, the taking
    // itself, or a second taking.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
