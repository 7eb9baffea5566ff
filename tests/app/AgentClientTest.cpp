// A program as a client of the user's agent, against a small agent played
// in the test: the line lent with its first turn, the waits told and
// cancelled, the temporary files named, the agent refusing, failing to lend
// or going away, and the agent started when nothing listens.

#include "app/AgentClient.h"

#include "app/AgentFolder.h"
#include "app/DeviceSession.h"
#include "platform/Clock.h"
#include "platform/UnixSocket.h"
#include "platform/Utils.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SessionRequest.h"
#include "tests/support/SharedLine.h"
#include "tests/support/SimulatedDevice.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace AgentMessage;
using TNames = std::vector<std::string>;

// The environment a test runs its client in, put back afterwards.
class TEnvironment {
public:
    // Saves what the name held, then overwrites it. Each call adds its own record, so setting the
    // same name again is allowed and the destructor still gets back to the first value.
    void Set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        // The old value is copied before setenv runs, since getenv points into storage that setenv
        // may change. nullopt marks a name that was not set at all, which is not the same as one
        // set to an empty string.
        kept_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::setenv(name, value.c_str(), 1);
    }
    ~TEnvironment()
    {
        // Newest first, so that a name set several times ends with the value saved first, the one
        // from before the test.
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

// The agent, played on a thread: one client at a time, its line lent from a
// TLendingLine, the turns granted at once unless another program is said to
// hold the line. What it hears is logged.
class TFakeAgent {
public:
    explicit TFakeAgent(std::string socketPath) : path_(std::move(socketPath)) { }
    // The thread has to be joined before it is destroyed: a std::thread still joinable in its
    // destructor ends the whole process.
    ~TFakeAgent() { Stop(); }

    // The socket listens before the thread starts and before Start returns, so a client may
    // connect straight after and wait for Serve to accept it. An agent that was stopped is not
    // started again, because stop_ stays true; tests make a new one.
    void Start()
    {
        listening_ = ListenUnix(path_);
        thread_ = std::thread([this] { Serve(); });
    }
    // Ends as a killed agent would: every connection closed.
    void Stop()
    {
        // Serve looks at stop_ once per round, so it ends within about 20 ms, or later if it is
        // inside the sleeps of a Turn. It closes the client's connection itself on its way out.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        // Only after the join, as Serve polls and accepts on this descriptor until it ends.
        listening_.Reset();
        ::unlink(path_.c_str());
    }

    // What it heard, once it has heard at least count things.
    TNames Heard(std::size_t count) const
    {
        // Gives up after about ten seconds and returns what there is, so that the caller's own
        // comparison fails and shows the list.
        for (int waited = 0; waited < 10000 && Heard().size() < count; waited += 10)
            Sleep(10);
        return Heard();
    }
    TNames Heard() const
    {
        const std::lock_guard lock(mutex_);
        return heard_;
    }
    // Looks for a whole entry anywhere in the log, so "detach" does not match "detach broken", and
    // an equal entry heard earlier counts as well.
    bool AwaitHeard(const std::string& line, int timeoutMs = 10000) const
    {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            // Works on a copy, so the serving thread can go on logging while this one searches and
            // sleeps.
            const TNames heard = Heard();
            if (std::find(heard.begin(), heard.end(), line) != heard.end())
                return true;
            Sleep(10);
        }
        return false;
    }

    // This and FailAttach are plain fields read by the serving thread, so tests set them before
    // Start. The atomics below may be changed while the agent runs.
    std::string RefuseWith;      // a Refused text for the greeting
    std::int32_t FailAttach = 0; // an errno for every Attach
    // Another program holds the line for this long before each Turn is
    // granted, copying then listing.
    std::atomic<int> OthersHoldMs{0};
    std::atomic<bool> OthersUsed{false}; // said in each grant
    TLendingLine Line;

private:
    void Hear(const std::string& line)
    {
        const std::lock_guard lock(mutex_);
        heard_.push_back(line);
    }
    // Both the serving thread, with its answers, and the test's thread, through Tell, send here.
    // The lock keeps one frame from being written into the middle of another.
    void Send(const TAgentMessage& message, int fd = -1)
    {
        const std::lock_guard lock(sending_);
        SendWithFd(client_.Get(), EncodeFrame(message), fd);
    }

public:
    // Says message unasked, as the agent does of another program's changes.
    void Tell(const TAgentMessage& message) { Send(message); }

private:
    void Serve()
    {
        while (!stop_) {
            // While no client is connected only the listening socket is polled. The 20 ms limit
            // brings the loop back to stop_ when nothing happens.
            pollfd ready[2] = {{listening_.Get(), POLLIN, 0}, {client_.Get(), POLLIN, 0}};
            if (::poll(ready, client_.Valid() ? 2 : 1, 20) <= 0)
                continue;
            if (ready[0].revents & POLLIN) {
                client_ = AcceptUnix(listening_.Get());
                // Half a frame left by the client before would otherwise be read as the start of
                // this one's first message.
                buffer_.clear();
                // ready[1] was filled in for the connection held before, so the new one is polled
                // afresh.
                continue;
            }
            char bytes[4096];
            TFd ignored;
            const long got = ReceiveWithFd(client_.Get(), bytes, sizeof bytes, 0, ignored);
            // Zero bytes means the client closed its end. Without the Reset the closed connection
            // would make every later poll return at once, and "gone" would be logged again and
            // again.
            if (got == 0) {
                Hear("gone");
                client_.Reset();
                continue;
            }
            if (got > 0)
                buffer_.append(bytes, static_cast<std::size_t>(got));
            // One read can bring several frames or only a part of one. TakeFrame removes each
            // whole frame from the buffer, and what remains waits for the next read.
            while (const std::optional<TAgentMessage> message = TakeFrame(buffer_))
                Answer(*message);
        }
        client_.Reset();
    }

    // Runs on the serving thread, so the sleeps in a Turn also hold up whatever the client sends
    // meanwhile. Each message is logged before it is answered: a client that has its answer can
    // count on the request being in the log.
    void Answer(const TAgentMessage& message)
    {
        if (const auto* hello = std::get_if<Hello>(&message)) {
            Hear("hello " + hello->Program);
            if (RefuseWith.empty())
                Send(Welcome{"test"});
            else
                Send(Refused{RefuseWith});
        } else if (const auto* attach = std::get_if<AgentMessage::Attach>(&message)) {
            Hear("attach " + attach->Place);
            // The text is left empty, so the client has only the errno to make its message from.
            if (FailAttach != 0)
                return Send(AttachFailed{FailAttach, ""});
            // Holds this side's descriptor until the end of the branch. One sent over a Unix
            // socket is duplicated for the receiver, so the client's copy outlives it.
            TFd line;
            if (attach->Kind == TLineKind::Serial) {
                line = Line.OpenSerial(attach->Place);
            } else {
                std::string host;
                int port = 0;
                SplitHostPort(attach->Place, host, port);
                line = Line.ConnectTcp(host, port, 5000);
            }
            // The grant inside Attached is the first turn, which is why the tests hear "end" after
            // "attach" with no "turn" between them. It says that others used the line and names no
            // changed folders.
            Send(Attached{{true, {}}}, line.Get());
        } else if (std::holds_alternative<AgentMessage::Turn>(message)) {
            Hear("turn");
            // The wait is read once, so changing OthersHoldMs during it affects only the next
            // Turn. With 2400 the client hears Copying twice at the start, Listing after 1200 ms
            // and the grant after 2400 ms. The repeated Copying lets a test see that the same wait
            // is told once.
            if (const int ms = OthersHoldMs; ms > 0) {
                Send(Waiting{"LinkbenchPc", TDeviceActivity::Copying});
                Send(Waiting{"LinkbenchPc", TDeviceActivity::Copying});
                Sleep(ms / 2);
                Send(Waiting{"LinkbenchPc", TDeviceActivity::Listing});
                Sleep(ms / 2);
            }
            Send(Granted{{OthersUsed, {}}});
        } else if (const auto* end = std::get_if<AgentMessage::EndTurn>(&message)) {
            // Makes one entry of the whole message: a turn that changed \A and broke the line
            // reads "end \A broken", and one that changed nothing reads "end".
            std::string line = "end";
            for (const std::string& folder : end->Changes.Folders)
                line += " " + folder;
            Hear(line + (end->Broken ? " broken" : ""));
        } else if (const auto* temp = std::get_if<Temp>(&message)) {
            Hear("temp " + temp->Path);
        } else if (const auto* done = std::get_if<TempDone>(&message)) {
            Hear("temp done " + done->Path);
        } else if (const auto* detach = std::get_if<Detach>(&message)) {
            Hear(std::string("detach") + (detach->Broken ? " broken" : ""));
        }
    }

    std::string path_;
    TFd listening_;
    TFd client_;
    // Bytes received that do not make a whole frame yet; touched by the serving thread only.
    std::string buffer_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Guards heard_, and is mutable because the const Heard locks it too. It is apart from
    // sending_, so reading the log never waits for a send.
    mutable std::mutex mutex_;
    std::mutex sending_;
    TNames heard_;
};

// Joins a session, the client that lends it its line and turns, a simulated device and the agent
// played here. The TEST_F cases name their transport themselves, because GetParam has a value only
// inside TEST_P.
class AgentClientTest : public ::testing::TestWithParam<TTransport> {
protected:
    void SetUp() override
    {
        // Set before AgentFolder is called below, which works out its place from this variable.
        // Client and played agent so meet in the scratch folder and not at the user's real agent.
        environment_.Set("XDG_RUNTIME_DIR", runtime_ / "");
        ::chmod((runtime_ / "").c_str(), 0700);
        // Made but not started: each test starts it when it needs it, after setting how it should
        // behave.
        agent_ = std::make_unique<TFakeAgent>(AgentSocketPath(AgentFolder()));
        session_.SetLineSource(&client_);
        session_.SetTurns(&client_);
        client_.Program = "tester";
        client_.OnWaiting = [this](const std::string& text) { waits_.push_back(text); };
    }
    // Closes while all members still exist. waits_ is declared last and so destroyed first, and a
    // wait told during a close in session_'s destructor would be written to a vector already gone.
    void TearDown() override { session_.Close(); }

    // Declared first, so destroyed last: the variables are put back only once session, client and
    // agent are gone.
    TEnvironment environment_;
    TScratchFolder runtime_, device_, local_;
    TSimulatedDevice sim_{device_ / ""};
    std::unique_ptr<TFakeAgent> agent_;
    TRecordingHost host_;
    // Declared before session_, which is given pointers to it and so has to be destroyed first.
    TAgentClient client_{host_};
    TDeviceSession session_{host_};
    TNames waits_;
};

TEST_P(AgentClientTest, TheLineComesWithItsFirstTurnAndEachCallTakesOneMore)
{
    agent_->Start();
    SaveStringToFile("hello", device_ / "a.txt");
    session_.Open(RequestFor(sim_, GetParam()));
    const std::string place = GetParam() == TTransport::Serial ? sim_.Pty() : sim_.Tcp();
    // The agent reads the end of the turn on its own thread, perhaps after Open has returned, so
    // the test waits for it before comparing the whole log.
    ASSERT_TRUE(agent_->AwaitHeard("end"));
    EXPECT_EQ(agent_->Heard(), (TNames{"hello tester", "attach " + place, "end"}));

    // A copy's temporary file is named whole, before and after it is there.
    WatchTempFiles(&client_);
    session_.Files().Get("\\a.txt", local_ / "a.txt");
    WatchTempFiles(nullptr);
    EXPECT_EQ(LoadFileToString(local_ / "a.txt"), "hello");
    // Seven entries: the three from opening, dropped below, and four from the copy.
    TNames heard = agent_->Heard(7);
    heard.erase(heard.begin(), heard.begin() + 3);
    ASSERT_EQ(heard.size(), 4u) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard[0], "turn");
    // Only the beginning of the name is fixed here; whatever follows ".part" is left open.
    EXPECT_TRUE(heard[1].starts_with("temp " + local_ / ".a.txt.part")) << heard[1];
    // substr(5) cuts off "temp " and leaves the path, so both messages have to name exactly the
    // same file.
    EXPECT_EQ(heard[2], "temp done " + heard[1].substr(5));
    EXPECT_EQ(heard[3], "end");

    session_.Close();
    EXPECT_TRUE(agent_->AwaitHeard("detach"));
}

TEST_P(AgentClientTest, AWaitIsToldOncePerHolderAndActivityWhileTheHostIsServedAndCanBeCancelled)
{
    agent_->Start();
    session_.Open(RequestFor(sim_, GetParam()));
    // A short wait (another program's listing) goes unsaid.
    agent_->OthersHoldMs = 300;
    (void)session_.Files().ListAgain("\\");
    // The 300 ms hold was two halves of 150 ms, Copying then Listing, and ended well before the
    // second after which a wait is told.
    EXPECT_TRUE(waits_.empty()) << waits_.front();

    // A long one is told once it has lasted a second, then at each change.
    agent_->OthersHoldMs = 2400;
    int served = 0;
    std::atomic<bool> cancel{false};
    // Counts how often the client asks during the wait, and answers from a flag that the test
    // turns on later.
    client_.Cancelled = [&] {
        ++served;
        return cancel.load();
    };
    (void)session_.Files().List("\\");
    // The hold is 1200 ms of Copying and 1200 ms of Listing. Copying is told after the first
    // second, its repeat stays silent, and Listing is told when it comes.
    EXPECT_EQ(waits_, (TNames{"waiting: the device is copying for LinkbenchPc",
                              "waiting: the device is listing for LinkbenchPc"}));
    // A wait of 2400 ms asked every 20 ms gives some 120 calls; ten is a loose bound that a slow
    // machine still meets.
    EXPECT_GT(served, 10) << "asked every 20 ms while the wait lasted";

    // Cancelled, the wait ends at once; the turn granted later is given back.
    agent_->OthersHoldMs = 2000;
    // Set before the call, so the wait is cancelled as soon as the client first asks.
    cancel = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW((void)session_.Files().ListAgain("\\"), TCancelled);
    // Half of the agent's 2000 ms hold, so the call cannot have ended because the turn was
    // granted.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // Has to be cleared first, or the next listing would be cancelled as well.
    cancel = false;
    agent_->OthersHoldMs = 0;
    (void)session_.Files().ListAgain("\\");
    const TNames heard = agent_->Heard();
    // Opening sends no "turn". The short wait, the long one and the cancelled one make three, and
    // the last listing uses the turn the third had asked for.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "turn"), 3)
        << "the owed turn is waited for, not asked again";
}

TEST_P(AgentClientTest, TheAgentGoneEndsTheNextTurnClearlyAndTheCommandAfterItConnectsAnew)
{
    agent_->Start();
    session_.Open(RequestFor(sim_, GetParam()));
    // Closes the connection between two commands, so the session finds out only when it next asks
    // for a turn.
    agent_->Stop();
    try {
        (void)session_.Files().List("\\");
        ADD_FAILURE() << "nothing raised";
    } catch (const TDeviceError& error) {
        EXPECT_EQ(error.Kind, TDeviceErrorKind::LineLost);
        EXPECT_STREQ(error.what(), kAgentEnded);
    }
    EXPECT_FALSE(session_.IsOpen()) << "the lent line is let go";

    // A new agent has an empty log, so a first entry of "hello tester" proves that the client
    // connected and greeted again.
    agent_ = std::make_unique<TFakeAgent>(AgentSocketPath(AgentFolder()));
    agent_->Start();
    // No request is passed: the session opens again with what it was given before.
    EXPECT_TRUE(session_.EnsureOpen());
    (void)session_.Files().List("\\");
    EXPECT_EQ(agent_->Heard()[0], "hello tester");
}

TEST_P(AgentClientTest, WhatOthersChangedIsToldWhenTheFaceServesTheAgentsEvents)
{
    agent_->Start();
    session_.Open(RequestFor(sim_, GetParam()));
    std::vector<TDeviceChanges> told;
    // told has no lock, so the test relies on the callback running on this thread, from within
    // ServeEvents.
    client_.OnChanged = [&](const TDeviceChanges& changes) { told.push_back(changes); };
    agent_->Tell(Changed{{false, {"\\DIR1"}}});
    agent_->Tell(Changed{{true, {}}});
    pollfd ready{client_.EventFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1) << "the notifier's descriptor wakes";
    // One wake-up need not mean that both messages are in, so events are served until two were
    // told or about five seconds have passed.
    for (int i = 0; i < 500 && told.size() < 2; ++i) {
        client_.ServeEvents();
        Sleep(10);
    }
    // Has to be an ASSERT, as the lines below index both entries.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].Folders, TNames{"\\DIR1"});
    EXPECT_TRUE(told[1].Everything);
}

INSTANTIATE_ON_BOTH_LINES(AgentClientTest);

TEST_F(AgentClientTest, ARefusalOrALineTheAgentCannotHaveIsToldInItsWords)
{
    // Hands the error back instead of checking it here, because gtest's ASSERT macros cannot be
    // used in a function that returns a value. nullopt means that the line opened.
    const auto openFailure = [&]() -> std::optional<TDeviceError> {
        try {
            session_.Open(RequestFor(sim_, TTransport::Serial));
        } catch (const TDeviceError& error) {
            return error;
        }
        return std::nullopt;
    };

    agent_->RefuseWith = "The running Linkbench agent speaks protocol 9, this program 1: stop it";
    agent_->Start();
    std::optional<TDeviceError> refused = openFailure();
    ASSERT_TRUE(refused) << "opened";
    EXPECT_EQ(refused->Kind, TDeviceErrorKind::CannotOpen);
    // The refusal reaches the user word for word, with nothing put before or after it.
    EXPECT_EQ(std::string(refused->what()), agent_->RefuseWith);
    agent_->Stop();

    // The old agent's destructor unlinks the same socket path during this assignment. Starting the
    // new agent only afterwards keeps its socket from losing its name.
    agent_ = std::make_unique<TFakeAgent>(AgentSocketPath(AgentFolder()));
    agent_->FailAttach = EBUSY;
    agent_->Start();
    std::optional<TDeviceError> busy = openFailure();
    ASSERT_TRUE(busy) << "opened";
    EXPECT_EQ(busy->Kind, TDeviceErrorKind::CannotOpen);
    // The agent sent EBUSY with no text, so these words come from the client's side.
    EXPECT_NE(std::string(busy->what()).find("in use"), std::string::npos) << busy->what();
}

TEST_F(AgentClientTest, NothingListeningStartsTheAgentProgram)
{
    // A stand-in for linkbench: says how it was started, and the agent
    // (played here) listens only then; it returns a moment after, as the
    // real one does once its agent listens.
    const std::string said = local_ / "started";
    const std::string program = local_ / "fake-linkbench";
    // The script writes its arguments to the file said, which the listener below takes as its
    // signal, and stays alive 0.3 seconds so that the agent can begin listening before it ends.
    SaveStringToFile("#!/bin/sh\necho \"$@\" > " + said + "\nsleep 0.3\n", program);
    // The file needs its execute bit, or it could not be run as a program.
    fs::permissions(program, fs::perms::owner_all);
    environment_.Set("LINKBENCH_AGENT_PROGRAM", program);
    EXPECT_EQ(TAgentClient::AgentProgram(), program);
    // On a thread of its own, because Open blocks this one until an agent answers. After about
    // five seconds it starts the agent even without the file, and the check of said then fails.
    std::thread listener([&] {
        for (int i = 0; i < 500 && !fs::exists(said); ++i)
            Sleep(10);
        agent_->Start();
    });
    session_.Open(RequestFor(sim_, TTransport::Tcp));
    listener.join();
    // A single argument, "agent", with the newline that echo adds.
    EXPECT_EQ(LoadFileToString(said), "agent\n");
    // Reaped by the client: this process has no child left to wait for.
    int status = 0;
    // With no children waitpid fails with -1, while an ended child not yet waited for would give
    // its process id.
    EXPECT_EQ(::waitpid(-1, &status, 0), -1) << "the launcher was left unreaped";
    // Nothing may listen for the next part, or Open would connect and never run the program.
    agent_->Stop();

    // One that ends without listening is told at once, not after the wait.
    SaveStringToFile("#!/bin/sh\nexit 3\n", program);
    session_.Close();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Message([&] { session_.Open(RequestFor(sim_, TTransport::Tcp)); }),
              "The Linkbench agent did not start (" + program + " agent)");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
}

TEST(UseAgentTest, OffZeroAndNoTurnItOff)
{
    // Its destructor also makes up for the plain unsetenv at the end, since the value from before
    // the test was saved by the first Set.
    TEnvironment environment;
    for (const auto& [value, use] : std::vector<std::pair<std::string, bool>>{{"off", false},
                                                                              {"OFF", false},
                                                                              {"0", false},
                                                                              {"no", false},
                                                                              {"on", true},
                                                                              {"1", true},
                                                                              {"", true}}) {
        environment.Set("LINKBENCH_AGENT", value);
        EXPECT_EQ(UseAgent(), use) << value;
    }
    ::unsetenv("LINKBENCH_AGENT");
    // A name that is not set counts like an empty one: the agent is used unless it is turned off.
    EXPECT_TRUE(UseAgent());
}

} // namespace
