// Why a port could not be used, told from what the connection really met:
// the texts both interfaces show.

#include "app/PortDiagnosis.h"

#include "link/XModemServer.h"
#include "platform/Error.h"
#include "platform/SerialPort.h"
#include "platform/Utils.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/PtyPeer.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One recorded attempt (port, result, errno value, ready-made message) and the two texts expected
// for it. An empty hint means there is no advice to give.
struct TAttemptCase {
    TConnectAttempt attempt;
    std::string cause;
    std::string hint;
};

TEST(PortDiagnosis, EachKindOfTroubleHasItsCauseAndHint)
{
    // /dev/ttyX stands for a port that can't be asked for its group, so the hint falls back to
    // dialout, as the test of PortGroup below expects.
    const std::string group = "join the port's group with 'sudo usermod -aG dialout \"$USER\"', then log in "
                              "again (a new login is needed)";
    // For a port that can't be opened the errno value picks the text: EACCES and EPERM share one,
    // and EIO, which has no wording of its own, shows the system's text with a small first letter.
    // CannotConnect carries no errno value, and its message is taken over whole as the cause.
    const std::vector<TAttemptCase> cases = {
        {{"/dev/ttyX", TAttemptResult::CannotOpen, ENOENT, ""}, "Cannot open /dev/ttyX: no such port", ""},
        {{"/dev/ttyX", TAttemptResult::CannotOpen, EBUSY, ""},
         "Cannot open /dev/ttyX: the port is in use by another program",
         "close the other program that holds it (another Linkbench window or linkbench run)"},
        {{"/dev/ttyX", TAttemptResult::CannotOpen, EACCES, ""},
         "Cannot open /dev/ttyX: permission denied",
         group},
        {{"/dev/ttyX", TAttemptResult::CannotOpen, EPERM, ""},
         "Cannot open /dev/ttyX: permission denied",
         group},
        {{"/dev/null", TAttemptResult::CannotOpen, ENOTTY, ""},
         "Cannot open /dev/null: this is not a serial port",
         ""},
        {{"/dev/ttyX", TAttemptResult::CannotOpen, EIO, ""}, "Cannot open /dev/ttyX: input/output error", ""},
        {{"/dev/ttyX", TAttemptResult::NoAnswer, 0, ""},
         "No device answered on /dev/ttyX",
         "is the device on, its cable plugged in and its server running?"},
        {{"/dev/ttyX", TAttemptResult::Noise, 0, ""},
         "Noise on /dev/ttyX instead of the device's answer",
         "check the cable and its plugs; is another device or program sending on this port?"},
        {{"/dev/ttyX", TAttemptResult::UpgradeMode, 0, ""},
         "The device on /dev/ttyX is in upgrade mode",
         "only a ROM upgrade can be sent to it (Tools, Upgrade remote device; linkbench upgrade FILE)"},
        {{"10.0.0.9", TAttemptResult::CannotConnect, 0,
          "Cannot connect to 10.0.0.9:46601: Connection refused"},
         "Cannot connect to 10.0.0.9:46601: Connection refused",
         "is the device's server running and reachable at that address?"},
    };
    for (const TAttemptCase& c : cases) {
        const TFailureText text = DescribeAttempt(c.attempt);
        EXPECT_EQ(text.Cause, c.cause);
        EXPECT_EQ(text.Hint, c.hint) << c.cause;
    }
}

TEST(PortDiagnosis, AWindowShowsCauseAndHintAsOneText)
{
    // The hint becomes a sentence of its own: a full stop and a space are put between, and its
    // first letter is raised. With an empty hint the cause stays as it is, without a full stop.
    EXPECT_EQ(OneText({"Cannot open /dev/ttyX: permission denied", "join the group"}),
              "Cannot open /dev/ttyX: permission denied. Join the group");
    EXPECT_EQ(OneText({"No device answered on /dev/ttyX", "is it on?"}),
              "No device answered on /dev/ttyX. Is it on?");
    EXPECT_EQ(OneText({"Cannot open /dev/ttyX: no such port", ""}), "Cannot open /dev/ttyX: no such port");
}

TEST(PortDiagnosis, TheGroupToJoinIsThePortsOwn)
{
    EXPECT_EQ(PortGroup("/nonexistent/port"), "dialout") << "the usual group when the port cannot be asked";
    EXPECT_EQ(PortGroup("/dev/null"), "dialout") << "root's group is none a user joins";
    // getgrnam returns null when there is no such group, and otherwise points to storage that a
    // later group lookup may overwrite. The id is therefore read from it before PortGroup is
    // called.
    const group* tty = ::getgrnam("tty");
    const fs::path port = fs::temp_directory_path() / ("linkbench-group-" + std::to_string(::getpid()));
    SaveStringToFile("", port);
    // An owner of -1 leaves the owner unchanged. Handing the file to the group succeeds only for a
    // member of it or for root; elsewhere the test is skipped.
    const bool owned = tty && ::chown(port.c_str(), static_cast<uid_t>(-1), tty->gr_gid) == 0;
    const std::string found = PortGroup(port);
    // Removed before the skip below, which returns from the test and would leave the file behind.
    fs::remove(port);
    if (!owned)
        GTEST_SKIP() << "no group tty to give a file to here";
    EXPECT_EQ(found, "tty");
}

TEST(PortDiagnosis, OtherModeReadsFromTheLinesOwnRefusal)
{
    struct TCase {
        TLinkFault fault;
        bool tcp;
        bool answered;
        bool otherMode;
    };
    // The sign differs by line. On serial it is TooManyErrors, whether or not the device has
    // answered before; over TCP/IP it is Closed, and only before the first answer. Lost and Other
    // are no sign in the cases listed.
    const std::vector<TCase> cases = {
        {TLinkFault::TooManyErrors, false, false, true},
        {TLinkFault::TooManyErrors, false, true, true},
        {TLinkFault::TooManyErrors, true, false, false},
        {TLinkFault::Closed, true, false, true},
        // Once the device has answered in this mode, a hang-up is no sign of the other.
        {TLinkFault::Closed, true, true, false},
        {TLinkFault::Lost, true, false, false},
        {TLinkFault::Closed, false, false, false},
        {TLinkFault::Other, true, false, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MayBeOtherMode(c.fault, c.tcp, c.answered), c.otherMode)
            << static_cast<int>(c.fault) << (c.tcp ? " over TCP/IP" : " on serial")
            << (c.answered ? ", after answers" : "");
}

// The connection tries real ports; the diagnosis reads what it met.
class PortAttemptTest : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so a port list set by one test would otherwise
    // reach the next. This also runs when an ASSERT has ended the test early.
    void TearDown() override
    {
        ::unsetenv("LINKBENCH_PORTS");
        ::unsetenv("LINKBENCH_PORTS_ONLY");
    }

    // The description is read from the same connection that failed, since that is where the
    // attempt is recorded. Another Open in between would replace what is being described.
    TFailureText OpenFails(const std::string& name)
    {
        EXPECT_THROW(connection_.Open(name), TError) << name;
        return DescribeOpenFailure(connection_, name);
    }

    // connection_ is built with host_, so host_ has to be declared first: members are constructed
    // in this order and destroyed in reverse.
    TRecordingHost host_;
    TXModemServer connection_{host_};
};

TEST_F(PortAttemptTest, AMissingPathIsNoSuchPort)
{
    EXPECT_EQ(OpenFails("/nonexistent/port").Cause, "Cannot open /nonexistent/port: no such port");
}

TEST_F(PortAttemptTest, APortHeldByAnotherOpenerIsBusy)
{
    TPtyPeer peer;
    // The handle has to live until the end of the test; once it is released the port is free, and
    // the second open would no longer be refused as busy.
    const auto holder = TSerialPort::Open(peer.SlavePath());
    ASSERT_TRUE(holder);
    const TFailureText text = OpenFails(peer.SlavePath());
    EXPECT_EQ(text.Cause, "Cannot open " + peer.SlavePath() + ": the port is in use by another program");
    EXPECT_NE(text.Hint.find("another Linkbench"), std::string::npos) << text.Hint;
}

TEST_F(PortAttemptTest, APortThatIsNoTerminalIsNotASerialPort)
{
    // The device exists and can be opened, but terminal calls on it fail with ENOTTY, the case the
    // table above covers by its number.
    EXPECT_EQ(OpenFails("/dev/null").Cause, "Cannot open /dev/null: this is not a serial port");
}

TEST_F(PortAttemptTest, APortWithoutPermissionNamesTheGroupToJoin)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which may open any port: the refusal is covered by the table above";
    TPtyPeer peer;
    // Mode 0 shuts out the owner as well, so the open fails even though this user created the
    // terminal.
    ASSERT_EQ(::chmod(peer.SlavePath().c_str(), 0), 0);
    const TFailureText text = OpenFails(peer.SlavePath());
    EXPECT_EQ(text.Cause, "Cannot open " + peer.SlavePath() + ": permission denied");
    // The group is asked of the same path, because terminals may belong to a different group from
    // one system to another. Reading a file's group needs no permission on the file itself, so
    // mode 0 doesn't hinder it.
    EXPECT_NE(text.Hint.find("sudo usermod -aG " + PortGroup(peer.SlavePath()) + " \"$USER\""),
              std::string::npos)
        << text.Hint;
    EXPECT_NE(text.Hint.find("log in again"), std::string::npos) << text.Hint;
}

TEST_F(PortAttemptTest, APortWhereNothingAnswersIsSilent)
{
    // The test never writes to its end, so the open succeeds at the system's level and fails only
    // for want of an answer.
    TPtyPeer silent;
    const TFailureText text = OpenFails(silent.SlavePath());
    EXPECT_EQ(text.Cause, "No device answered on " + silent.SlavePath());
    EXPECT_FALSE(text.Hint.empty());
}

TEST_F(PortAttemptTest, ADeviceInUpgradeModeIsNamedWhenItRefusesACommand)
{
    TSimOptions options;
    options.upgradeMode = true;
    // A folder of its own: the simulator walks the folder it serves when it starts.
    const TScratchFolder root;
    const TSimulatedDevice sim(root.Path(), options);
    const std::string port = sim.Pty();
    sim.Connect(connection_, TTransport::Serial); // opens, with the warning
    // Keeps the refusal beyond the catch block. If CheckReady raises nothing it stays empty, and
    // the ASSERT stops the test before it is dereferenced.
    std::optional<TDeviceError> refusal;
    try {
        connection_.CheckReady();
    } catch (const TLinkError& e) {
        // The link error is interpreted together with the connection's present state, so this has
        // to happen while it is still open: after Close, further down, the same call yields
        // NotConnected instead of UpgradeMode.
        refusal = DeviceErrorOf(e, connection_);
    }
    ASSERT_TRUE(refusal);
    EXPECT_STREQ(refusal->what(), "Error (No device connected or device in upgrade mode)");
    EXPECT_EQ(refusal->Kind, TDeviceErrorKind::UpgradeMode);
    const auto text = DescribeUpgradeModeRefusal(connection_);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Cause, "The device on " + port + " is in upgrade mode");
    EXPECT_NE(text->Hint.find("ROM upgrade"), std::string::npos) << text->Hint;
    EXPECT_EQ(refusal->Hint, text->Hint);
    EXPECT_EQ(DescribeOpenFailure(connection_, port).Cause, text->Cause) << "the window's words at connect";

    connection_.Close();
    EXPECT_FALSE(DescribeUpgradeModeRefusal(connection_)) << "closed: there is no device to name";
    try {
        connection_.CheckReady();
    } catch (const TLinkError& e) {
        EXPECT_EQ(DeviceErrorOf(e, connection_).Kind, TDeviceErrorKind::NotConnected);
    }
}

TEST_F(PortAttemptTest, AutoTellsWhyEachPortWasPassedOver)
{
    TPtyPeer busy;
    const auto holder = TSerialPort::Open(busy.SlavePath());
    ASSERT_TRUE(holder);
    ::setenv("LINKBENCH_PORTS_ONLY", "1", 1);
    ::setenv("LINKBENCH_PORTS", ("/nonexistent/port:" + busy.SlavePath()).c_str(), 1);
    // Unlike a named port, "Auto" doesn't throw when it finds nothing. The caller learns of the
    // failure from the description, which lists each port with its own reason.
    EXPECT_NO_THROW(connection_.Open("Auto")) << "probing raises nothing; it finds no device";
    const TFailureText text = DescribeOpenFailure(connection_, "Auto");
    EXPECT_EQ(text.Cause, "No device detected (" + busy.SlavePath() +
                              ": the port is in use by another program; /nonexistent/port: no such port)");
    // The advice is that of the held port; a missing port has none to add.
    EXPECT_EQ(text.Hint, "close the other program that holds it (another Linkbench window or linkbench run)");

    ::setenv("LINKBENCH_PORTS", "", 1);
    EXPECT_NO_THROW(connection_.Open("disconnect"));
    EXPECT_NO_THROW(connection_.Open("Auto"));
    // LINKBENCH_PORTS_ONLY is still set from above, so the emptied list leaves nothing to try and
    // the text has no reasons in brackets. "AUTO" shows that the name is matched whatever its
    // case.
    EXPECT_EQ(DescribeOpenFailure(connection_, "AUTO").Cause, "No device detected: no serial port found");
}

} // namespace
