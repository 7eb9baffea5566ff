// The boot loader dialogue: entering, erasing with its percentages, waiting
// for prompts, cancelling, failing silently, and going on after a failed
// transfer.

#include "tests/upgrade/BootLoaderScript.h"

namespace {

struct TWordCase {
    const char* line;
    const char* word;
};

void PrintTo(const TWordCase& c, std::ostream* os)
{
    *os << '"' << c.line << '"';
}

class LastWordTest : public ::testing::TestWithParam<TWordCase> { };

TEST_P(LastWordTest, TakesTheWordAfterTheLastBlank)
{
    EXPECT_EQ(TUpdateThread::LastWord(GetParam().line), GetParam().word);
}

// Blanks at the end do not count, and a tab parts words like a space. A line without blanks is
// itself the word, and one of nothing but blanks gives an empty word.
INSTANTIATE_TEST_SUITE_P(Lines, LastWordTest,
                         ::testing::Values(TWordCase{"erase block 64", "64"}, TWordCase{"block 64  \t", "64"},
                                           TWordCase{"block\t12", "12"}, TWordCase{"64", "64"},
                                           TWordCase{"   ", ""}, TWordCase{"", ""}));

// Plays up to the erase command.
void PlayToErase(TPtyPeer& peer)
{
    Expect(peer, "RV");
    peer.Write(">\r\n");
    Expect(peer, "E");
}

TEST_F(BootLoaderTest, EachOnLineIsAnsweredWithAnotherV)
{
    std::string sent;
    Run([&](TPtyPeer& peer) {
        // The dialogue opens with "RV". Each of the three lines about the key must bring exactly
        // one more V, and the prompt then brings the E, which makes "RVVVVE".
        sent += peer.Read(2, 10000);
        for (int i = 0; i < 3; ++i) {
            peer.Write("Release ON key\r\n");
            sent += peer.Read(1, 10000);
        }
        // The prompt has no line end, so the '>' must be recognised without waiting for one.
        peer.Write("ready>");
        sent += peer.Read(1, 10000);
        // Cancelling here spares the script from playing the erasing and the download.
        Cancel();
    });
    EXPECT_EQ(sent, "RVVVVE");
    EXPECT_EQ(reports_.Count("Please Release the ON Key", 1), 3);
    EXPECT_EQ(reports_.Count("Please Hold the ON Key\r\nAnd press briefly the Reset button", 1), 1);
}

TEST_F(BootLoaderTest, ErasingReportsTheBlocksThenWaitsByteByByteForThePrompt)
{
    std::string early;
    Run([&](TPtyPeer& peer) {
        PlayToErase(peer);
        // The last bytes form no line and hold no '>', so the thread must stay silent for the 500
        // ms of the next read. The "D" may come only after the prompt.
        peer.Write("erasing block 64\r\nerasing block 127\r\nxyz");
        early = peer.Read(1, 500);
        peer.Write(">");
        Expect(peer, "D");
        // 21 wrong start bytes are one more than the sender tolerates, which ends the dialogue
        // without an image being sent.
        SendStartBytes(std::string(21, 'x'));
    });
    EXPECT_EQ(early, "");
    const auto reports = reports_.All();
    std::vector<TReport> erase;
    std::copy_if(reports.begin(), reports.end(), std::back_inserter(erase),
                 [](const TReport& r) { return r.kind == 2; });
    ASSERT_EQ(erase.size(), 2u);
    // 64 of 127 is 50.4 percent, shown as 50; block 127 gives the full 100.
    EXPECT_EQ(erase[0].text, "Erasing system\r\n50%");
    EXPECT_EQ(erase[0].position, 64);
    EXPECT_EQ(erase[0].max, 127);
    EXPECT_EQ(erase[1].text, "Erasing system\r\n100%");
    EXPECT_EQ(erase[1].position, 127);
    EXPECT_EQ(reports_.Count("Downloading the system", 1), 1);
}

TEST_F(BootLoaderTest, ABlockWordThatIsNoNumberEndsTheDialogueSilently)
{
    Run([&](TPtyPeer& peer) {
        PlayToErase(peer);
        peer.Write("block x12\r\n");
    });
    EXPECT_EQ(reports_.Last().text, "Erasing system");
    EXPECT_NE(outcome_.Failure.find("x12"), std::string::npos) << outcome_.Failure;
    EXPECT_FALSE(outcome_.Completed());
    EXPECT_EQ(peer_.ReadUntilQuiet(200), "");
}

TEST_F(BootLoaderTest, CancelWhileWaitingForALineEndsWithinAReadTimeOut)
{
    Run([&](TPtyPeer& peer) {
        Expect(peer, "RV");
        Sleep(500); // the thread polls for lines meanwhile
        Cancel();
    });
    // The limit is far above one read time-out, so a slow machine does not fail the test, while a
    // thread that ignores the cancel does.
    EXPECT_LT(endTick_ - cancelTick_, 3000); // one read time-out is 200 ms
    EXPECT_EQ(outcome_.Failure, "Error (Aborted by user)");
    EXPECT_EQ(reports_.Last().text, "Please Hold the ON Key\r\nAnd press briefly the Reset button");
    EXPECT_EQ(peer_.ReadUntilQuiet(200), "");
}

struct TFailureCase {
    const char* name;
    std::string answers; // one per block sent
    const char* error;
};

void PrintTo(const TFailureCase& c, std::ostream* os)
{
    *os << '"' << c.name << '"';
}

class TransferFailureTest : public BootLoaderTest, public ::testing::WithParamInterface<TFailureCase> { };

TEST_P(TransferFailureTest, TheFailureIsReportedAndTheDialogueStillReboots)
{
    WriteRom(TestImage(2000));
    std::string afterFailure;
    Run([&](TPtyPeer& peer) {
        PlayToDownload(peer);
        SendStartBytes(std::string(1, NAK));
        for (char answer : GetParam().answers) {
            ReadBlock(peer, false);
            peer.Write(std::string(1, answer));
        }
        Expect(peer, std::string(4, CAN));
        peer.Write("transfer stopped\r\n");
        afterFailure = peer.Read(1, 500);
        FinishDialogue(peer);
    });
    EXPECT_EQ(afterFailure, "") << "the prompt was not awaited";
    const std::string error = std::string("Error (") + GetParam().error + ")";
    EXPECT_EQ(reports_.Count("Error " + error, 0), 1);
    EXPECT_EQ(reports_.Last().text, "Device Rebooted");
    EXPECT_EQ(reports_.Last().kind, 3);
    EXPECT_FALSE(outcome_.Completed());
    EXPECT_EQ(outcome_.Failure, error);
}

// Ten retries are allowed, so it takes the eleventh NAK to end the transfer.
INSTANTIATE_TEST_SUITE_P(Answers, TransferFailureTest,
                         ::testing::Values(TFailureCase{"ElevenNaks", std::string(11, NAK),
                                                        "Too many retries"},
                                           TFailureCase{"Cancel", std::string(1, CAN), "Device aborted"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
