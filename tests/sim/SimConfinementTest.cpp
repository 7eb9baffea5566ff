// The served folder is the whole world of the simulated device: whatever
// names or paths it is sent, nothing outside the folder is read, written,
// deleted or renamed, and every such command is refused.

#include "sim/DeviceSim.h"
#include "tests/sim/RawLine.h"
#include "tests/sim/SimFolder.h"
#include "platform/Utils.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const std::string kAck = "\x06";
const std::string kNak = "\x15";
// The program sends a refused packet five times in all.
constexpr int kTries = 5;

// One refusal: after the command byte, the packets in acceptedFirst each get an ACK, and the
// hostile one gets a NAK at each try.
struct THostileCase {
    std::string label;
    char command;
    std::vector<std::string> acceptedFirst; // packets the device takes before the hostile one
    std::string hostile;
};

void PrintTo(const THostileCase& c, std::ostream* out)
{
    *out << c.label;
}

// The name as a test label that survives CTest: NUL, backslashes and the
// empty name spelt out.
std::string Label(const std::string& name)
{
    std::string label;
    for (const char c : name)
        label += c == '\0' ? "<NUL>" : c == '\\' ? "<bs>" : std::string(1, c);
    return label.empty() ? "(empty)" : label;
}

// Names given as a path on this machine are made from the scratch folder, so
// "ABS" stands for it here.
std::vector<THostileCase> Cases()
{
    // The explicit length keeps the NUL and the x behind it. A device that stopped at the NUL
    // would see a.txt, which exists.
    const std::string nul("a.txt\0x", 7);
    const std::vector<std::string> names = {
        "..\\outside\\secret",
        "../outside/secret",
        "ABS/outside/secret",
        "\\..\\outside\\secret",
        "secretlink",
        "out",
        "DIR1\\b.txt",
        "DIR1/b.txt",
        "..",
        ".",
        "",
        nul,
    };
    std::vector<THostileCase> cases;
    // Twelve names in four commands give 48 cases. DIR1\b.txt and DIR1/b.txt lie inside the folder
    // and are refused all the same, because a name may not carry a path.
    for (const std::string& name : names) {
        cases.push_back({"get " + Label(name), 'G', {}, name});
        cases.push_back({"delete " + Label(name), 'D', {}, name});
        // A put needs its full form, name, NUL and size, so that the name is the reason for the
        // refusal.
        cases.push_back({"put " + Label(name), 'P', {}, name + std::string(1, '\0') + LE32(1)});
        cases.push_back({"rename from " + Label(name), 'r', {}, name});
    }
    // The old name is valid and accepted, so the refusal falls on the new one. DIR1 and a.txt are
    // in the list because a rename may not replace what exists.
    for (const char* name : {"..\\evil", "../evil", "ABS/outside/evil", "out", "secretlink", "DIR1", "a.txt"})
        cases.push_back({"rename to " + Label(name), 'r', {"a.txt"}, name});
    // Besides the ways out, by dots, links or absolute paths, the list has a missing directory and
    // a plain file, which cannot be entered either.
    for (const char* path : {"\\..\\", "..", "\\DIR1\\..\\..\\outside\\", "\\out\\", "out", "\\DIR1\\up\\",
                             "/", "/tmp", "\\DIR1/..\\", "ABS/outside", "\\nothing\\", "\\a.txt\\"})
        cases.push_back({"change dir to " + Label(path), 'C', {}, path});
    cases.push_back({"change dir with NUL", 'C', {}, std::string("\\DIR1\0\\", 7)});
    return cases;
}

// The table is built before any scratch folder exists, so the real path is put in only when a case
// runs. Only the first "ABS" is replaced, and text without it passes unchanged.
std::string WithBase(std::string text, const fs::path& base)
{
    const auto at = text.find("ABS");
    return at == std::string::npos ? text : text.replace(at, 3, base.string());
}

class SimConfinement : public ::testing::TestWithParam<THostileCase> {
protected:
    // Each case gets a fresh folder with three links that lead out of it: one to a directory, one
    // to a file and a relative one. "../../outside" is resolved from DIR1, so it climbs past the
    // root to the folder beside it.
    SimConfinement()
    {
        folder_.Put("a.txt", "a");
        folder_.Put("DIR1/b.txt", "b");
        SaveStringToFile("secret", folder_.Outside() / "secret");
        fs::create_directory_symlink(folder_.Outside(), folder_.Root() / "out");
        fs::create_symlink(folder_.Outside() / "secret", folder_.Root() / "secretlink");
        fs::create_directory_symlink("../../outside", folder_.Root() / "DIR1" / "up");
    }

    TSimFolder folder_;
};

TEST_P(SimConfinement, HostileNameIsRefusedAndNothingOutsideIsTouched)
{
    const THostileCase& c = GetParam();
    const fs::path base = folder_.Root().parent_path();
    // Taken before the simulator starts and compared after its scope has ended, so that anything
    // it does while closing down is covered too.
    const std::string rootBefore = TSimFolder::Snapshot(folder_.Root());
    const std::string outsideBefore = TSimFolder::Snapshot(folder_.Outside());
    {
        TDeviceSim sim(folder_.Options());
        TRawLine line = TRawLine::Serial(sim.StartPty());
        line.Write(std::string(1, c.command));
        for (const std::string& packet : c.acceptedFirst) {
            line.Write(SerialFrame(packet));
            ASSERT_EQ(line.Read(1), kAck);
        }
        // The command byte went out once; only the packet is repeated, and each repeat must be
        // refused like the first.
        for (int tries = 0; tries < kTries; ++tries) {
            line.Write(SerialFrame(WithBase(c.hostile, base)));
            EXPECT_EQ(line.Read(1), kNak) << "try " << tries;
        }
        // For the 'C' cases this shows that a refused path did not move the device even part of
        // the way.
        EXPECT_EQ(sim.CurrentDir(), "\\");
    }
    EXPECT_EQ(TSimFolder::Snapshot(folder_.Outside()), outsideBefore);
    EXPECT_EQ(TSimFolder::Snapshot(folder_.Root()), rootBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, SimConfinement, ::testing::ValuesIn(Cases()));

// There is no NAK over TCP: the closed connection is the refusal. A second connection then gets
// a.txt, so one refused command does not stop the server.
TEST(SimConfinementTcp, RefusedCommandClosesTheConnection)
{
    TSimFolder folder;
    folder.Put("a.txt", "a");
    TDeviceSim sim(folder.Options());
    const int port = sim.StartTcp();
    TRawLine line = TRawLine::Tcp(port);
    line.Write("G" + TcpFrame("../outside/secret"));
    EXPECT_EQ(line.Read(100), ""); // closed at once, nothing sent

    TRawLine again = TRawLine::Tcp(port);
    again.Write("G" + TcpFrame("a.txt"));
    // Four bytes of length and the file's single byte make 5.
    EXPECT_EQ(again.Read(5), TcpFrame("a"));
}

TEST(SimConfinementLegacy, HostileCommandTextsAreRefused)
{
    TSimFolder folder;
    folder.Put("a.txt", "a");
    SaveStringToFile("secret", folder.Outside() / "secret");
    // The parent folder holds both the served folder and the one outside, so one snapshot covers
    // both.
    const std::string before = TSimFolder::Snapshot(folder.Root().parent_path());
    TSimOptions options = folder.Options();
    options.legacy = true;
    TDeviceSim sim(options);
    TRawLine line = TRawLine::Serial(sim.StartPty());
    // Apart from the texts with dots, "HOME  a.txt" names a file where a directory is needed, and
    // "DELETE a.txt" is in neither of the forms used elsewhere, HOME or PURGE.
    for (const char* text : {"HOME  ..", "HOME  .. outside", "'../outside/secret' PURGE", "'..' PURGE",
                             "HOME  a.txt", "DELETE a.txt"}) {
        // Each text starts with a new command byte, so the device must have given up the last
        // command after its fifth NAK.
        line.Write("E");
        for (int tries = 0; tries < kTries; ++tries) {
            line.Write(SerialFrame(text));
            EXPECT_EQ(line.Read(1), kNak) << text;
        }
    }
    EXPECT_EQ(sim.CurrentDir(), "\\");
    EXPECT_EQ(TSimFolder::Snapshot(folder.Root().parent_path()), before);
}

} // namespace
