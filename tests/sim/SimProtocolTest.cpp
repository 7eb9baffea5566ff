// Framing of the simulated device, seen from the wire: the version probe,
// acknowledged command packets, answers sent again on NAK, and the packet
// fault knobs.

#include "sim/DeviceSim.h"
#include "tests/sim/RawLine.h"
#include "tests/sim/SimFolder.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

const std::string kAck = "\x06";
const std::string kNak = "\x15";

class SimProtocol : public ::testing::Test {
protected:
    // Relies on folder_ being declared before sim_: the options are taken from a folder that
    // already exists, and the folder is removed only after the simulator is gone.
    SimProtocol() : sim_(folder_.Options())
    {
        folder_.Put("DIR1/x.txt", "x");
        // The line can be opened only once StartPty has returned the terminal's name, hence the
        // optional filled in here.
        line_.emplace(TRawLine::Serial(sim_.StartPty()));
    }

    TSimFolder folder_;
    TDeviceSim sim_;
    std::optional<TRawLine> line_;
};

TEST_F(SimProtocol, ProbeIsAnsweredWithTheVersionPacket)
{
    line_->Write("V");
    // The text has 14 characters and the serial frame adds 3 bytes, so a whole answer is 17 bytes.
    EXPECT_EQ(line_->Read(17), SerialFrame("Tessel 1.0 sim"));
    line_->Write(kAck);
    EXPECT_EQ(line_->ReadUntilQuiet(), "");
}

TEST(SimTcpProtocol, ProbeIsAnsweredWithALengthPrefixedPacket)
{
    TSimFolder folder;
    TSimOptions options = folder.Options();
    options.version = "T2";
    TDeviceSim sim(options);
    TRawLine line = TRawLine::Tcp(sim.StartTcp());
    line.Write("V");
    // Over TCP the text follows a four-byte length, lowest byte first: 2, 0, 0, 0, then "T2". The
    // explicit 6 keeps the zero bytes, at which a plain literal would end.
    EXPECT_EQ(line.Read(6), std::string("\x02\0\0\0T2", 6));
}

TEST_F(SimProtocol, CommandPacketIsAcknowledgedAndADamagedOneRefused)
{
    line_->Write("C");
    std::string damaged = SerialFrame("\\DIR1\\");
    // Changes the last byte only; the cast brings the sum back to one byte, so the largest value
    // wraps.
    damaged.back() = static_cast<char>(damaged.back() + 1);
    line_->Write(damaged);
    EXPECT_EQ(line_->Read(1), kNak);
    EXPECT_EQ(sim_.CurrentDir(), "\\");

    // The packet goes out again without another "C": after refusing it the device still waits for
    // the same command's packet.
    line_->Write(SerialFrame("\\DIR1\\"));
    EXPECT_EQ(line_->Read(1), kAck);
    EXPECT_EQ(sim_.CurrentDir(), "\\DIR1\\");
}

TEST_F(SimProtocol, AnswerIsSentAgainOnNakUntilAcknowledged)
{
    line_->Write("V");
    const std::string first = line_->Read(17);
    line_->Write(kNak);
    EXPECT_EQ(line_->Read(17), first);
    line_->Write(kAck);
    // Silence shows that the acknowledgement ended the exchange and was not taken for a command.
    EXPECT_EQ(line_->ReadUntilQuiet(), "");
}

TEST_F(SimProtocol, BadSumFaultSpoilsTheNextAnswersOnly)
{
    sim_.Faults().answerBadSum = 2;
    line_->Write("V");
    const std::string good = SerialFrame("Tessel 1.0 sim");
    // Each NAK asks for the answer again. The first two copies differ from the good one in the
    // last byte alone; then the fault count is used up and the third is right.
    for (int spoilt = 0; spoilt < 2; ++spoilt) {
        const std::string answer = line_->Read(17);
        EXPECT_EQ(answer.substr(0, 16), good.substr(0, 16));
        EXPECT_NE(answer.back(), good.back());
        line_->Write(kNak);
    }
    EXPECT_EQ(line_->Read(17), good);
    line_->Write(kAck);
}

TEST_F(SimProtocol, NakFaultRefusesGoodPacketsThenAccepts)
{
    sim_.Faults().nakPackets = 2;
    line_->Write("C");
    // The same good frame is sent three times after a single "C": two are refused by the fault and
    // the third takes effect.
    for (const std::string& expected : {kNak, kNak, kAck}) {
        line_->Write(SerialFrame("\\DIR1\\"));
        EXPECT_EQ(line_->Read(1), expected);
    }
    EXPECT_EQ(sim_.CurrentDir(), "\\DIR1\\");
}

TEST_F(SimProtocol, DropFaultCutsTheAnswerOnce)
{
    sim_.Faults().dropAnswerBytes = 3;
    line_->Write("V");
    const std::string good = SerialFrame("Tessel 1.0 sim");
    // Of 17 bytes 14 arrive. Reading until quiet also shows that the missing 3 do not come late.
    EXPECT_EQ(line_->ReadUntilQuiet(), good.substr(0, good.size() - 3));
    line_->Write(kNak);
    EXPECT_EQ(line_->Read(17), good);
    line_->Write(kAck);
}

TEST_F(SimProtocol, TrickleFaultTurnsTheKthAnswerIntoSlowNoise)
{
    // Answers count from 1: the first is a normal frame, and the second becomes noise.
    sim_.Faults().trickleAnswerAt = 2;
    line_->Write("V");
    EXPECT_EQ(line_->Read(17), SerialFrame("Tessel 1.0 sim"));
    line_->Write(kAck);
    line_->Write("V");
    const auto start = std::chrono::steady_clock::now();
    // Five bytes have four gaps, about 400 ms in all, so the 350 ms bound leaves some room for
    // timing.
    EXPECT_EQ(line_->Read(5), std::string(5, '\xA5'));
    // A byte every 0.1 s: far below the line's rate.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
}

TEST_F(SimProtocol, IgnoredCommandIsNotAnswered)
{
    // One command is swallowed; the same probe sent again gets its answer, so the device has not
    // stopped.
    sim_.Faults().ignoreCommands = 1;
    line_->Write("V");
    EXPECT_EQ(line_->ReadUntilQuiet(), "");
    line_->Write("V");
    EXPECT_EQ(line_->Read(17), SerialFrame("Tessel 1.0 sim"));
    line_->Write(kAck);
}

TEST_F(SimProtocol, AnotherByteInsteadOfTheAckIsTheNextCommand)
{
    line_->Write("V");
    line_->Read(17);
    line_->Write("V"); // the program gave up on the answer and probes again
    EXPECT_EQ(line_->Read(17), SerialFrame("Tessel 1.0 sim"));
    line_->Write(kAck);
}

} // namespace
