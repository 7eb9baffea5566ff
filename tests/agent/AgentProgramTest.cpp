// linkbench agent as a user runs it: detached or in the foreground, one a
// user, stopped by --stop or a signal, each with a runtime folder of its own.

#include "app/AgentFolder.h"
#include "tests/agent/AgentClient.h"
#include "tests/cli/LinkbenchProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SimulatedDevice.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <gtest/gtest.h>

using namespace AgentMessage;

namespace {

// Runs the linkbench binary as separate processes and checks exit statuses, messages and the files
// an agent leaves. The fixture points XDG_RUNTIME_DIR at a scratch folder, both in this process,
// so that the paths computed here are the agent's, and in the started programs, through Env(). A
// detached agent outlives the command that started it, so the destructor runs --stop before the
// members, and with them the scratch folder, go.
class AgentProgram : public ::testing::Test {
protected:
    AgentProgram()
    {
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            old_ = old;
        ::setenv("XDG_RUNTIME_DIR", (runtime_ / "").c_str(), 1);
        // Asked for after the variable is set, so that it lies in the scratch folder. The mode
        // test changes this folder before any agent has run, so it has to exist from here on.
        folder_ = AgentFolder();
    }
    ~AgentProgram() override
    {
        RunLinkbench({"agent", "--stop"}, Env());
        if (old_)
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    std::vector<std::string> Env() const { return {"XDG_RUNTIME_DIR=" + (runtime_ / "")}; }
    std::string Socket() const { return AgentSocketPath(folder_); }

    TScratchFolder runtime_;
    std::optional<std::string> old_;
    std::string folder_;
};

} // namespace

TEST_F(AgentProgram, StartsInTheBackgroundOnceAUserAndStopsWhenAsked)
{
    const TRunResult started = RunLinkbench({"agent"}, Env());
    ASSERT_EQ(started.status, 0) << started.err;
    EXPECT_EQ(started.out + started.err, "");
    // It listens by the time the command returns.
    TRawAgentClient client(Socket(), "linkbench");

    // The first agent still serves `client` here, so the refusal must leave it running; the closed
    // connection is checked only after --stop.
    const TRunResult second = RunLinkbench({"agent"}, Env());
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("linkbench: A Linkbench agent runs already (pid "), std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("hint: 'linkbench agent --status' shows what it serves"), std::string::npos)
        << second.err;

    const TRunResult status = RunLinkbench({"agent", "--status"}, Env());
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("agent: pid "), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("no device line open"), std::string::npos) << status.out;

    const TRunResult stopped = RunLinkbench({"agent", "--stop"}, Env());
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_TRUE(client.ClosedByAgent());
    EXPECT_FALSE(std::filesystem::exists(Socket()));
    EXPECT_FALSE(std::filesystem::exists(AgentPidPath(folder_)));
    // A flock belongs to the open file, so this fresh descriptor conflicts with a lock the agent
    // still holds. LOCK_NB makes that an error at once instead of a wait that would hide a --stop
    // that returned too early.
    const TFd lock(::open(AgentLockPath(folder_).c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(::flock(lock.Get(), LOCK_EX | LOCK_NB), 0) << "--stop returned before the agent ended";

    const TRunResult none = RunLinkbench({"agent", "--status"}, Env());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "linkbench: no Linkbench agent runs\n"
                        "hint: 'linkbench agent' starts one; any command that needs it starts it too\n");
    // Unlike --status, which exits with 1 when no agent runs, --stop counts that as success.
    EXPECT_EQ(RunLinkbench({"agent", "--stop"}, Env()).status, 0) << "none runs: nothing to stop";
}

TEST_F(AgentProgram, StartedWithItsStopSignalsBlockedItStillStops)
{
    // As the command line starts it: the signals blocked, which a started
    // program inherits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGINT);
        ::sigprocmask(SIG_BLOCK, &stops, nullptr);
        ::execl(LINKBENCH_BINARY, LINKBENCH_BINARY, "agent", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 fails the status check below.
        _exit(127);
    }
    int status = 0;
    // The command detaches its agent, so this wait ends when the agent has started, not when it
    // stops.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "it did not start";

    const TRunResult stopped = RunLinkbench({"agent", "--stop"}, Env());
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_FALSE(std::filesystem::exists(Socket()));
}

TEST_F(AgentProgram, SigtermEndsItCleanlyWithItsLinesClosed)
{
    TScratchFolder root;
    TSimulatedDevice device(root / "");
    TLinkbenchProcess agent({"agent", "-f"}, Env());
    // In the foreground the command does not return, so this line of its output is the sign that a
    // client can connect.
    ASSERT_TRUE(agent.WaitForError("listening on " + Socket(), 10000));
    {
        TRawAgentClient client(Socket(), "linkbench");
        // The client gets a turn and never ends it, so the signal arrives with the line in use.
        client.Send(Attach{TLineKind::Serial, device.Pty(), TDeviceActivity::Opening, TTurnPriority::Person});
        client.Expect<AgentMessage::Attached>();
        EXPECT_EQ(TSerialPort::Open(device.Pty()), nullptr) << "the agent holds the port";
        agent.Signal(SIGTERM);
        EXPECT_TRUE(client.ClosedByAgent());
    }
    const TRunResult ended = agent.Wait(10000);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_NE(ended.err.find("stopping"), std::string::npos) << ended.err;
    EXPECT_FALSE(std::filesystem::exists(Socket()));
    EXPECT_FALSE(std::filesystem::exists(AgentPidPath(folder_)));
    EXPECT_NE(TSerialPort::Open(device.Pty()), nullptr) << "the port is free again";
}

TEST_F(AgentProgram, AFolderOthersCanEnterIsRefusedWithWhatToDo)
{
    ASSERT_EQ(::chmod(folder_.c_str(), 0750), 0);
    const TRunResult refused = RunLinkbench({"agent", "-f"}, Env());
    EXPECT_EQ(refused.status, 1);
    // The whole text is compared: the folder and both modes in octal are part of what the user is
    // told.
    EXPECT_EQ(refused.err, "linkbench: Cannot use the Linkbench agent's folder " + folder_ +
                               ": its mode is 0750, not 0700; remove it and try again\n");
    // Put back before the destructor runs --stop on the same folder.
    ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
}
