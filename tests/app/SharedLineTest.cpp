// The file service and the session on a line shared with another program, as
// the user's agent shares it: each call in a turn, a batch letting the other
// program in between two files, the device's folder entered again after the
// other program moved it, and what each turn changed told and learnt.

#include "app/DeviceSession.h"
#include "app/FileService.h"
#include "app/LinkDoctor.h"

#include "link/XModemServer.h"
#include "platform/Utils.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SessionRequest.h"
#include "tests/support/SharedLine.h"
#include "tests/support/SimulatedDevice.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using TNames = std::vector<std::string>;

class SharedLineTest : public ::testing::TestWithParam<TTransport> {
protected:
    void SetUp() override
    {
        for (const char* folder : {"MANY", "PICS"}) {
            fs::create_directories(device_ / folder);
            for (const char* name : {"f1", "f2", "f3"})
                SaveStringToFile(std::string(folder) + " " + name,
                                 device_ / (std::string(folder) + "/" + name));
        }
        server_.SetLineSource(&line_);
        other_.SetLineSource(&line_);
        sim_.Connect(server_, GetParam());
        sim_.Connect(other_, GetParam());
        files_.SetTurns(&turns_);
    }
    void TearDown() override
    {
        other_.Close();
        server_.Close();
    }

    // The other program lists \PICS before each turn of this one after the
    // first, and waits for the line throughout.
    void OtherListsPicsBetweenTurns()
    {
        turns_.OthersWait = true;
        turns_.OthersEveryTurn = true;
        turns_.BeforeGrant = [this] {
            otherFiles_.Forget();
            (void)otherFiles_.List("\\PICS");
        };
    }

    // Each file command (get, put, delete) the device was sent, with the
    // folder the device was in when it came.
    TNames WhereFileCommandsWent()
    {
        TNames where;
        std::string current;
        for (const std::string& command : sim_.Sent()) {
            if (command.starts_with("C "))
                current = command.substr(2);
            else if (command.starts_with("G ") || command.starts_with("P ") || command.starts_with("D "))
                where.push_back(current + command.substr(2, 2));
        }
        return where;
    }

    int Count(const std::string& line) const
    {
        return static_cast<int>(std::count(turns_.Log.begin(), turns_.Log.end(), line));
    }

    TScratchFolder device_, local_;
    TSimulatedDevice sim_{device_ / ""};
    TLendingLine line_;
    TRecordedTurns turns_;
    TRecordingHost host_, otherHost_;
    TXModemServer server_{host_};
    TXModemServer other_{otherHost_};
    TFileService files_{server_};
    TFileService otherFiles_{other_};
};

TEST_P(SharedLineTest, ABatchLetsTheOtherProgramInAndActsInItsOwnFolderAllTheSame)
{
    struct TCase {
        const char* label;
        std::function<void()> batch;
        TNames where;
    };
    const TNames inMany = {"\\MANY\\f1", "\\MANY\\f2", "\\MANY\\f3"};
    const std::vector<TCase> cases = {
        {"get",
         [this] {
             std::vector<TDeviceItem> items;
             TNames targets;
             for (const char* name : {"f1", "f2", "f3"}) {
                 items.push_back({"\\MANY", name, 7, false});
                 targets.push_back(local_ / name);
             }
             files_.GetFiles("\\MANY", items, targets);
         },
         inMany},
        {"put",
         [this] {
             TNames locals;
             for (const char* name : {"n1", "n2", "n3"}) {
                 SaveStringToFile(std::string("new ") + name, local_ / name);
                 locals.push_back(local_ / name);
             }
             files_.Put(locals, "\\MANY");
         },
         // Over TCP/IP each file is read back there too.
         GetParam() == TTransport::Tcp
             ? TNames{"\\MANY\\n1", "\\MANY\\n1", "\\MANY\\n2", "\\MANY\\n2", "\\MANY\\n3", "\\MANY\\n3"}
             : TNames{"\\MANY\\n1", "\\MANY\\n2", "\\MANY\\n3"}},
        {"rm",
         [this] {
             TNames paths;
             for (const TDeviceItem& item : files_.Resolve("\\MANY\\f*"))
                 paths.push_back(item.Path());
             (void)files_.Remove(paths);
         },
         inMany},
    };
    for (const TCase& c : cases) {
        files_.Forget();
        turns_ = {};
        OtherListsPicsBetweenTurns();
        (void)sim_.Sent();
        c.batch();
        EXPECT_EQ(WhereFileCommandsWent(), c.where) << c.label;
        // The other program had the line before each file of the batch.
        EXPECT_EQ(Count("others wait"), 2) << c.label;
        EXPECT_EQ(turns_.Log.back().substr(0, 3), "end") << c.label;
    }
    // \PICS kept every file; \MANY lost those deleted and gained those sent.
    for (const char* name : {"f1", "f2", "f3"}) {
        EXPECT_EQ(LoadFileToString(device_ / ("PICS/" + std::string(name))), std::string("PICS ") + name);
        EXPECT_FALSE(fs::exists(device_ / ("MANY/" + std::string(name)))) << name;
        EXPECT_EQ(LoadFileToString(local_ / name), std::string("MANY ") + name);
    }
    for (const char* name : {"n1", "n2", "n3"})
        EXPECT_TRUE(sim_.WaitFor([&] { return fs::exists(device_ / ("MANY/" + std::string(name))); }, 10000))
            << name;
}

TEST_P(SharedLineTest, EachTurnTellsWhatItChangedAndAGrantForgetsWhatOthersChanged)
{
    SaveStringToFile("x", local_ / "up.txt");
    struct TCase {
        const char* label;
        std::function<void()> call;
        TNames log;
    };
    const std::vector<TCase> cases = {
        {"ls", [&] { (void)files_.List("\\MANY"); }, {"begin listing", "end"}},
        {"put", [&] { files_.Put({local_ / "up.txt"}, "\\MANY"); }, {"begin receiving files", "end \\MANY"}},
        {"mv", [&] { files_.Move("\\MANY\\up.txt", "moved.txt"); }, {"begin renaming", "end \\MANY"}},
        {"rm",
         [&] {
             (void)files_.Remove({"\\MANY\\moved.txt", "\\PICS\\f1", "\\MANY\\f1"});
         },
         {"begin deleting", "end \\MANY \\PICS"}},
        {"get", [&] { files_.Get("\\MANY\\f2", local_ / "f2"); }, {"begin copying", "end"}},
        {"key", [&] { files_.SendKey('a'); }, {"begin typing keys", "end everything"}},
    };
    for (const TCase& c : cases) {
        turns_.Log.clear();
        c.call();
        EXPECT_EQ(turns_.Log, c.log) << c.label;
    }

    // What others changed is asked again; the rest is believed.
    (void)files_.List("\\MANY");
    (void)files_.List("\\PICS");
    (void)sim_.Sent();
    turns_.NextGrant.Changes.Folders = {"\\PICS"};
    (void)files_.List("\\MANY");
    (void)files_.List("\\PICS");
    EXPECT_EQ(sim_.Sent(2), (TNames{"C \\PICS\\", "L"}));
    turns_.NextGrant.Changes.Everything = true;
    (void)files_.List("\\");
    EXPECT_EQ(sim_.Sent(2), (TNames{"C \\", "L"}));
    EXPECT_TRUE(sim_.SentNothing(server_));

    // A call that fails still tells what it may have changed.
    if (GetParam() == TTransport::Tcp) {
        turns_.Log.clear();
        sim_.Faults().hangUp = 1;
        EXPECT_THROW((void)files_.Remove({"\\PICS\\f2"}), TError);
        EXPECT_EQ(turns_.Log, (TNames{"begin deleting", "end \\PICS"}));
    }
}

// A put confirmed by reading its files back keeps its folder's listing with
// them, but not when another program changed the device between its files:
// then the folder is listed again.
TEST_P(SharedLineTest, APutKeepsItsFoldersListingOnlyWhenNoOtherProgramChangedIt)
{
    if (GetParam() == TTransport::Serial)
        GTEST_SKIP() << "a put over the serial line keeps no listing of its folder";
    for (const char* name : {"n1", "n2"})
        SaveStringToFile(name, local_ / name);
    SaveStringToFile("other", local_ / "o1");
    for (const bool otherPuts : {false, true}) {
        SCOPED_TRACE(otherPuts ? "the other program puts a file" : "the other program lists");
        files_.Forget();
        turns_ = {};
        turns_.OthersWait = true;
        turns_.OthersEveryTurn = true;
        turns_.BeforeGrant = [&] {
            otherFiles_.Forget();
            if (!otherPuts) {
                (void)otherFiles_.List("\\PICS");
                return;
            }
            otherFiles_.Put({local_ / "o1"}, "\\MANY");
            turns_.NextGrant.Changes.Folders = {"\\MANY"};
        };
        (void)files_.List("\\MANY");
        files_.Put({local_ / "n1", local_ / "n2"}, "\\MANY");
        turns_ = {}; // the other program is done
        (void)sim_.Sent();
        TNames names;
        for (const TDeviceEntry& entry : *files_.List("\\MANY"))
            names.push_back(entry.Name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, otherPuts ? (TNames{"f1", "f2", "f3", "n1", "n2", "o1"})
                                   : (TNames{"f1", "f2", "f3", "n1", "n2"}));
        if (!otherPuts)
            EXPECT_TRUE(sim_.SentNothing(server_)) << "the kept listing, with the files put";
        fs::remove(device_ / "MANY/n1");
        fs::remove(device_ / "MANY/n2");
    }
}

INSTANTIATE_ON_BOTH_LINES(SharedLineTest);

class SharedSessionTest : public ::testing::TestWithParam<TTransport> {
protected:
    void SetUp() override
    {
        session_.SetLineSource(&line_);
        session_.SetTurns(&turns_);
    }

    TScratchFolder device_;
    TSimulatedDevice sim_{device_ / ""};
    TLendingLine line_;
    TRecordedTurns turns_;
    TRecordingHost host_;
    TDeviceSession session_{host_};
};

TEST_P(SharedSessionTest, OpeningAndTheLookAtTheLineTakeATurnEach)
{
    session_.Open(RequestFor(sim_, GetParam()));
    EXPECT_EQ(turns_.Log, (TNames{"begin opening the connection", "end"}));
    EXPECT_EQ(line_.Lent, 1);
    turns_.Log.clear();
    EXPECT_FALSE(session_.EnsureOpen());
    EXPECT_EQ(turns_.Log, (TNames{"begin opening the connection", "end"}));

    // The line doctor's version command, copy and delete are one turn.
    if (GetParam() == TTransport::Serial) {
        turns_.Log.clear();
        (void)DiagnoseLink(session_);
        EXPECT_EQ(turns_.Log, (TNames{"begin being checked", "end \\"}));
    }
    session_.Close();
    EXPECT_EQ(line_.Closes, std::vector<bool>{false});
}

INSTANTIATE_ON_BOTH_LINES(SharedSessionTest);

} // namespace
