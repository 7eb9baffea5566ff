// tessel-sim as a program: its version, its usage errors, and a link name
// that another simulator is using.

#include "platform/Version.h"
#include "sim/DeviceSim.h"
#include "tests/sim/SimFolder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

struct TOutcome {
    // Stays -1 if the pipe cannot be opened, and is set to -1 if the program does not exit
    // normally; no exit status has that value.
    int status = -1;
    std::string output; // stdout and stderr together
};

TOutcome RunSim(const std::string& args)
{
    TOutcome outcome;
    // popen hands the line to a shell, so args is split at spaces and a test can pass several
    // options in one string.
    FILE* pipe = ::popen((std::string(TESSEL_SIM_BINARY) + " " + args + " 2>&1").c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    // Reads until end of file before pclose, so a program with much output does not block on a
    // full pipe. A count of 0 ends the loop.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        outcome.output.append(buffer, n);
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(SimProgram, VersionIsTheBuildsOwn)
{
    const TOutcome run = RunSim("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, std::string("tessel-sim ") + LinkbenchVersion::kText + "\n");
}

TEST(SimProgram, UsageErrorsExitWithStatus2)
{
    TSimFolder folder;
    const std::string root = "--root " + folder.Root().string();
    // Each line has one mistake: the first names nothing to serve on, "--pty" alone has no root,
    // and the others carry an unknown option or a bad value.
    for (const std::string& args :
         {root, root + " --pty --bogus", root + " --pty --fault nosuch=1", root + " --pty --fault silent=x",
          root + " --tcp 127.0.0.1:99999", std::string("--pty"), root + " --pty --user-reset -5"}) {
        SCOPED_TRACE(args);
        const TOutcome run = RunSim(args);
        EXPECT_EQ(run.status, 2) << run.output;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(run.output.rfind("tessel-sim: ", 0), 0u) << run.output;
    }
}

TEST(SimProgram, LinkToALiveTerminalIsNotTakenOver)
{
    TSimFolder folder;
    const std::string link = (folder.Outside() / "tessel").string();
    // Lives to the end of the test, so its terminal is still open when the second simulator meets
    // the link.
    TDeviceSim first(folder.Options());
    const std::string pty = first.StartPty(link);

    const TOutcome second = RunSim("--root " + folder.Root().string() + " --link " + link);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.output.find("already links to the live terminal " + pty), std::string::npos)
        << second.output;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), pty) << "still the first one's";
}

} // namespace
