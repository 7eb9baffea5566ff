// The file service against the simulated device, over its pseudo-terminal and
// over TCP on 127.0.0.1: every call looks up what it names before it changes
// anything, and a copy that does not arrive whole never takes a file's place.

#include "app/FileService.h"

#include "app/TransferJob.h"

#include "link/XModemServer.h"
#include "platform/Utils.h"
#include "sim/DeviceSim.h"
#include "sim/ScreenBitmap.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Pattern.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/SimCommands.h"
#include "tests/support/SimulatedDevice.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using TNames = std::vector<std::string>;

class FileServiceTest : public ::testing::TestWithParam<TTransport> {
protected:
    void SetUp() override
    {
        files_.SetJobObserver(&host_);
        fs::create_directories(device_ / "DIR1/SUB");
        SaveStringToFile("hello", device_ / "b.txt");
        SaveStringToFile(Pattern(3000), device_ / "DIR1/A.bin");
        sim_.Connect(server_, GetParam());
        ASSERT_TRUE(server_.IsConnected());
    }

    TNames Names(const TSharedListing& entries)
    {
        TNames names;
        for (const TDeviceEntry& entry : *entries)
            names.push_back(entry.Name);
        std::sort(names.begin(), names.end());
        return names;
    }

    TScratchFolder device_;
    TScratchFolder local_;
    TRecordingHost host_;
    TXModemServer server_{host_};
    TSimulatedDevice sim_{device_ / ""};
    TFileService files_{server_};
};

TEST_P(FileServiceTest, ListsFromTheRootDownAndTellsWhatIsMissing)
{
    EXPECT_EQ(Names(files_.List("/DIR1/")), (TNames{"A.bin", "SUB"}));
    EXPECT_EQ(Names(files_.List("\\DIR1\\SUB\\..")), (TNames{"A.bin", "SUB"}));
    EXPECT_EQ(Message([&] { (void)files_.List("\\DIR1\\NONE\\X"); }),
              "Not found on the device: \\DIR1\\NONE");
    EXPECT_EQ(Message([&] { (void)files_.List("\\b.txt"); }), "Not a directory: \\b.txt");
}

TEST_P(FileServiceTest, GetTakesTheTargetsPlaceOnlyWhenTheCopyArrived)
{
    const std::string target = local_ / "A.bin";
    std::vector<std::string> temps;
    files_.Get("\\DIR1\\A.bin", target, [&](const std::string& name) { temps.push_back(name); });
    EXPECT_EQ(LoadFileToString(target), Pattern(3000));
    // The copy was written beside the target, and the hook heard it go.
    ASSERT_EQ(temps.size(), 2u);
    EXPECT_EQ(fs::path(temps[0]).parent_path(), fs::path(target).parent_path());
    EXPECT_EQ(temps[1], "");

    // A copy cut short keeps the older file and leaves nothing beside it.
    SaveStringToFile("older", target);
    if (GetParam() == TTransport::Serial)
        sim_.Faults().sendCancelAt = 2;
    else
        sim_.Faults().dropAnswerBytes = 1;
    const std::string error = Message([&] { files_.Get("\\DIR1\\A.bin", target); });
    EXPECT_NE(error, "(nothing raised)");
    EXPECT_EQ(LoadFileToString(target), "older");
    EXPECT_EQ(local_.Names(), TNames{"A.bin"});

    for (const char* wrong : {"\\DIR1", "\\DIR1\\none.bin", "\\"})
        EXPECT_NE(Message([&] { files_.Get(wrong, local_ / "x"); }), "(nothing raised)") << wrong;
    EXPECT_EQ(local_.Names(), TNames{"A.bin"});
}

TEST_P(FileServiceTest, PutRemoveAndMoveChangeNothingWhenANameIsWrong)
{
    SaveStringToFile("one", local_ / "one.txt");
    SaveStringToFile("sub", local_ / "SUB");
    EXPECT_EQ(Message([&] {
                  files_.Put({local_ / "one.txt", local_ / "SUB"}, "\\DIR1");
              }),
              "Is a directory: \\DIR1\\SUB");
    EXPECT_EQ(Message([&] {
                  files_.Put({local_ / "one.txt", local_ / "missing"}, "\\DIR1");
              }).substr(0, 12),
              "Cannot read ");
    // More than the put command can announce: found with the other checks.
    const std::string huge = local_ / "huge.bin";
    SaveStringToFile("", huge);
    fs::resize_file(huge, 0x100000001); // sparse: takes no room
    EXPECT_EQ(Message([&] {
                  files_.Put({local_ / "one.txt", huge}, "\\DIR1");
              }),
              "File too large to send (over 4 GiB): " + huge);
    EXPECT_EQ(Message([&] {
                  (void)files_.PlanPut({local_ / "one.txt", huge}, "\\DIR1");
              }),
              "File too large to send (over 4 GiB): " + huge);
    EXPECT_FALSE(fs::exists(device_ / "DIR1/one.txt"));
    files_.Put({local_ / "one.txt"}, "/DIR1");
    // Over TCP/IP nothing answers a put: the device may still be storing it.
    EXPECT_TRUE(sim_.WaitFor([&] { return fs::exists(device_ / "DIR1/one.txt"); }, 10000));
    EXPECT_EQ(LoadFileToString(device_ / "DIR1/one.txt"), "one");

    EXPECT_EQ(Message([&] {
                  files_.Remove({"\\DIR1\\one.txt", "\\DIR1\\gone.txt"});
              }),
              "Not found on the device: \\DIR1\\gone.txt");
    EXPECT_TRUE(fs::exists(device_ / "DIR1/one.txt"));
    EXPECT_EQ(Message([&] { files_.Move("\\DIR1\\one.txt", "A.bin"); }),
              "Already on the device: \\DIR1\\A.bin");
    EXPECT_EQ(Message([&] { files_.Move("\\DIR1\\one.txt", "..\\x"); }).substr(0, 31),
              "A new name must be a plain name");

    files_.Move("\\DIR1\\one.txt", "two.txt");
    files_.Remove({"\\DIR1\\two.txt", "/DIR1/two.txt", "\\b.txt"});
    EXPECT_EQ(Names(files_.List("\\DIR1")), (TNames{"A.bin", "SUB"}));
    EXPECT_EQ(Names(files_.List("\\")), (TNames{"DIR1"}));
}

// A kept listing is handed out as it is kept, not copied per call; one a
// caller holds stays whole when the service forgets it.
TEST_P(FileServiceTest, AListingIsSharedNotCopied)
{
    const TSharedListing first = files_.List("\\DIR1");
    const std::size_t seen = sim_.CommandLog().size();
    EXPECT_EQ(files_.List("/DIR1/").get(), first.get());
    EXPECT_EQ(sim_.CommandLog().size(), seen);
    files_.Forget("\\DIR1");
    EXPECT_NE(files_.List("\\DIR1").get(), first.get());
    EXPECT_EQ(Names(first), (TNames{"A.bin", "SUB"}));
}

// Over TCP/IP the device refuses a change to a missing folder by saying
// nothing, so only a folder its parent's listing shows is ever changed to;
// on a serial line it refuses the packet aloud, so a folder is listed
// straight away. Listings are kept, and what a call changes is listed anew.
TEST_P(FileServiceTest, ListsOnlyWhatItHasNotSeenYet)
{
    const bool serial = GetParam() == TTransport::Serial;
    SaveStringToFile("deep", device_ / "DIR1/SUB/deep.txt");
    SaveStringToFile("more", device_ / "DIR1/SUB/more.txt");
    std::size_t seen = sim_.CommandLog().size();

    files_.Get("\\DIR1\\SUB\\deep.txt", local_ / "deep.txt");
    EXPECT_EQ(LoadFileToString(local_ / "deep.txt"), "deep");
    EXPECT_EQ(CommandsSince(sim_, seen),
              (serial ? TNames{"C \\DIR1\\SUB\\", "L", "G deep.txt"}
                      : TNames{"C \\", "L", "C \\DIR1\\", "L", "C \\DIR1\\SUB\\", "L", "G deep.txt"}));

    // The folder's listing is kept and it is still current.
    files_.Get("/DIR1/SUB/more.txt", local_ / "more.txt");
    EXPECT_EQ(CommandsSince(sim_, seen), TNames{"G more.txt"});
    EXPECT_EQ(Names(files_.List("\\DIR1\\SUB")), (TNames{"deep.txt", "more.txt"}));
    EXPECT_EQ(CommandsSince(sim_, seen), TNames{});

    // A put makes the folder's listing unknown on the serial line; over
    // TCP/IP the file read back confirms it, and the kept listing gains it.
    SaveStringToFile("new", local_ / "new.txt");
    files_.Put({local_ / "new.txt"}, "\\DIR1\\SUB");
    EXPECT_TRUE(sim_.WaitFor([&] { return fs::exists(device_ / "DIR1/SUB/new.txt"); }, 10000));
    EXPECT_EQ(CommandsSince(sim_, seen, serial ? 1 : 2),
              (serial ? TNames{"P new.txt 3"} : TNames{"P new.txt 3", "G new.txt"}));
    files_.Get("\\DIR1\\SUB\\new.txt", local_ / "back.txt");
    EXPECT_EQ(LoadFileToString(local_ / "back.txt"), "new");
    EXPECT_EQ(CommandsSince(sim_, seen),
              (serial ? TNames{"C \\DIR1\\SUB\\", "L", "G new.txt"} : TNames{"G new.txt"}));

    // A folder already known is not listed again, only changed to; over
    // TCP/IP the rename is confirmed by a listing.
    (void)files_.List("\\DIR1");
    files_.Move("\\DIR1\\SUB\\more.txt", "less.txt");
    EXPECT_EQ(CommandsSince(sim_, seen, serial ? 5 : 4),
              (serial ? TNames{"C \\DIR1\\", "L", "C \\DIR1\\SUB\\", "r more.txt", "r to less.txt"}
                      : TNames{"r more.txt", "r to less.txt", "C \\DIR1\\SUB\\", "L"}));
    EXPECT_EQ(Names(files_.List("\\DIR1\\SUB")), (TNames{"deep.txt", "less.txt", "new.txt"}));
    files_.Remove({"\\DIR1\\SUB\\less.txt"});
    EXPECT_EQ(Names(files_.List("\\DIR1\\SUB")), (TNames{"deep.txt", "new.txt"}));

    // Forgotten (a new connection): the path is found afresh.
    files_.Forget();
    fs::remove_all(device_ / "DIR1/SUB");
    EXPECT_EQ(Message([&] { files_.Get("\\DIR1\\SUB\\deep.txt", local_ / "x"); }),
              "Not found on the device: \\DIR1\\SUB");
    EXPECT_TRUE(server_.IsConnected());
}

// A listing as "name size" lines, in name order.
TNames Shown(const TSharedListing& entries)
{
    TNames lines;
    for (const TDeviceEntry& entry : *entries)
        lines.push_back(entry.Name + " " + std::to_string(entry.Size) + (entry.IsDirectory() ? "/" : ""));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Over TCP/IP the device acknowledges nothing: a put of a few small files is
// confirmed by reading each back, which has none of a listing's pause, and
// the folder's kept listing is then what the device would list; a larger
// batch is confirmed by one listing. On the serial line each block was
// acknowledged, and the folder is listed when next asked for.
TEST_P(FileServiceTest, APutIsConfirmedAndLeavesTheFoldersListingTrue)
{
    const bool serial = GetParam() == TTransport::Serial;
    (void)files_.List("\\DIR1");
    std::size_t seen = sim_.CommandLog().size();
    SaveStringToFile(Pattern(5000, 3), local_ / "A.bin");
    SaveStringToFile("new", local_ / "new.txt");
    files_.Put({local_ / "A.bin", local_ / "new.txt"}, "\\DIR1");
    EXPECT_EQ(CommandsSince(sim_, seen, serial ? 2 : 4),
              (serial ? TNames{"P A.bin 5000", "P new.txt 3"}
                      : TNames{"P A.bin 5000", "G A.bin", "P new.txt 3", "G new.txt"}));
    const TSharedListing kept = files_.List("\\DIR1");
    EXPECT_EQ(CommandsSince(sim_, seen), (serial ? TNames{"C \\DIR1\\", "L"} : TNames{}));
    EXPECT_EQ(Shown(kept), (TNames{"A.bin 5000", "SUB 0/", "new.txt 3"}));
    files_.Forget();
    EXPECT_EQ(Shown(kept), Shown(files_.List("\\DIR1"))); // as the device lists it
    EXPECT_EQ(LoadFileToString(device_ / "DIR1/A.bin"), Pattern(5000, 3));

    // More files than reading back is worth: one listing confirms them all.
    TNames many, sent;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "many" + std::to_string(i);
        SaveStringToFile(name, local_ / name);
        many.push_back(local_ / name);
        sent.push_back("P " + name + " 5");
    }
    seen = sim_.CommandLog().size();
    files_.Put(many, "\\DIR1");
    if (!serial)
        sent.insert(sent.end(), {"C \\DIR1\\", "L"});
    EXPECT_EQ(CommandsSince(sim_, seen, sent.size()), sent);
    EXPECT_EQ(Shown(files_.List("\\DIR1")).size(), 8u);
    EXPECT_EQ(CommandsSince(sim_, seen), (serial ? TNames{"C \\DIR1\\", "L"} : TNames{}));
}

// Over TCP/IP alone: a put whose file the device does not hold as sent
// fails, naming what it holds, and believes nothing of the folder after.
class FileServiceReadBackTest : public FileServiceTest { };
INSTANTIATE_TEST_SUITE_P(Tcp, FileServiceReadBackTest, ::testing::Values(TTransport::Tcp), LineName);

TEST_P(FileServiceReadBackTest, AFileTheDeviceDoesNotHoldAsSentIsAFailedPut)
{
    const struct {
        const char* fault;
        const char* name;
        std::string content;
        std::string failure;
    } cases[] = {
        {"alter-put", "A.bin", Pattern(4000),
         "Not stored as sent on the device: \\DIR1\\A.bin (it holds other bytes from byte 0)"},
        {"drop-put", "A.bin", Pattern(2000, 5),
         "Not stored as sent on the device: \\DIR1\\A.bin (it holds 3000 bytes where 2000 were sent)"},
        {"drop-put", "A.bin", Pattern(4000),
         "Not stored as sent on the device: \\DIR1\\A.bin (it holds 3000 of 4000 bytes)"},
        {"drop-put", "new.txt", "new",
         "Not confirmed as stored on the device: \\DIR1\\new.txt, since reading it back failed: Error "
         "(Device "
         "closed the connection)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        if (!server_.IsConnected())
            sim_.Connect(server_, TTransport::Tcp);
        (void)files_.List("\\DIR1");
        SaveStringToFile(c.content, local_ / c.name);
        ASSERT_TRUE(sim_.Faults().Set(c.fault, 1));
        EXPECT_EQ(Message([&] { files_.Put({local_ / c.name}, "\\DIR1"); }), c.failure);
        EXPECT_EQ(LoadFileToString(local_ / c.name), c.content);
        EXPECT_EQ(local_.Names(), TNames{c.name});
        // Nothing is believed: the folder is listed anew.
        if (!server_.IsConnected())
            sim_.Connect(server_, TTransport::Tcp);
        std::size_t seen = sim_.CommandLog().size();
        const TSharedListing listing = files_.List("\\DIR1");
        EXPECT_EQ(CommandsSince(sim_, seen).back(), "L");
        EXPECT_EQ(Shown(listing), Shown(files_.ListAgain("\\DIR1")));
        fs::remove(local_ / c.name);
        SaveStringToFile(Pattern(3000), device_ / "DIR1/A.bin");
    }
}

// Forgetting one folder asks the device for it again, and for what lies below
// it, but keeps every other listing.
TEST_P(FileServiceTest, ForgettingAFolderListsItAndWhatIsBelowItAgain)
{
    (void)files_.List("\\");
    (void)files_.List("\\DIR1");
    (void)files_.List("\\DIR1\\SUB");
    SaveStringToFile("late", device_ / "DIR1/late.txt");
    SaveStringToFile("deep", device_ / "DIR1/SUB/deep.txt");
    std::size_t seen = sim_.CommandLog().size();

    files_.Forget("/DIR1/");
    EXPECT_EQ(Names(files_.List("\\")), (TNames{"DIR1", "b.txt"}));
    EXPECT_EQ(CommandsSince(sim_, seen), TNames{});
    EXPECT_EQ(Names(files_.List("\\DIR1")), (TNames{"A.bin", "SUB", "late.txt"}));
    EXPECT_EQ(Names(files_.List("\\DIR1\\SUB")), (TNames{"deep.txt"}));
    EXPECT_EQ(CommandsSince(sim_, seen), (TNames{"C \\DIR1\\", "L", "C \\DIR1\\SUB\\", "L"}));
}

// Listing a folder again asks the device for that folder alone: one listed
// before is known to be there, and the folders below keep their listings.
TEST_P(FileServiceTest, ListingAFolderAgainKeepsThoseBelowIt)
{
    (void)files_.List("\\DIR1\\SUB");
    (void)files_.List("\\DIR1");
    SaveStringToFile("late", device_ / "DIR1/late.txt");
    SaveStringToFile("deep", device_ / "DIR1/SUB/deep.txt");
    std::size_t seen = sim_.CommandLog().size();

    EXPECT_EQ(Names(files_.ListAgain("/DIR1/")), (TNames{"A.bin", "SUB", "late.txt"}));
    EXPECT_EQ(Names(files_.List("\\DIR1\\SUB")), TNames{}) << "kept";
    EXPECT_EQ(CommandsSince(sim_, seen), (TNames{"C \\DIR1\\", "L"}));
    EXPECT_EQ(Names(files_.ListAgain("\\DIR1\\SUB")), (TNames{"deep.txt"}));
    EXPECT_EQ(CommandsSince(sim_, seen), (TNames{"C \\DIR1\\SUB\\", "L"}));

    // Never listed: found from the root down, as any listing is.
    fs::create_directories(device_ / "DIR1/NEW");
    EXPECT_EQ(Message([&] { (void)files_.ListAgain("\\DIR1\\NEW"); }), "Not found on the device: \\DIR1\\NEW")
        << "DIR1's kept listing has no NEW";
}

// A key typed on the device may run anything there: every listing is asked
// for again after it.
TEST_P(FileServiceTest, AKeyTypedForgetsEveryListing)
{
    (void)files_.List("\\");
    (void)files_.List("\\DIR1");
    SaveStringToFile("made by a key", device_ / "DIR1/key.txt");
    files_.SendKey('a');
    std::size_t seen = sim_.CommandLog().size();
    EXPECT_EQ(Names(files_.List("\\DIR1")), (TNames{"A.bin", "SUB", "key.txt"}));
    EXPECT_FALSE(CommandsSince(sim_, seen).empty());
}

// Stopping the device's server is told as a notice, once it is done.
TEST_P(FileServiceTest, AKillIsToldAsANotice)
{
    std::vector<std::string> notices;
    files_.OnNotice = [&](const std::string& caption, const std::string& text) {
        notices.push_back(caption + ": " + text);
    };
    files_.Kill();
    EXPECT_TRUE(sim_.WaitFor([&] { return sim_.Killed(); }, 5000));
    EXPECT_EQ(notices, std::vector<std::string>{"Message: Orvane Tessel Linkbench killed"});
}

// A folder missing under a folder that is there: never changed to over
// TCP/IP (the device would answer a listing of the old folder, or hang up),
// refused with the same text on both lines, and the connection stays usable.
TEST_P(FileServiceTest, AMissingFolderIsRefusedByNameWhateverIsKnown)
{
    std::size_t seen = sim_.CommandLog().size();
    for (const bool parentKnown : {false, true}) {
        SCOPED_TRACE(parentKnown ? "parent listed before" : "nothing listed before");
        files_.Forget();
        if (parentKnown)
            (void)files_.List("\\DIR1");
        EXPECT_EQ(Message([&] { (void)files_.List("\\DIR1\\NONE"); }),
                  "Not found on the device: \\DIR1\\NONE");
        EXPECT_EQ(Message([&] { files_.Get("\\DIR1\\NONE\\x.txt", local_ / "x.txt"); }),
                  "Not found on the device: \\DIR1\\NONE");
        EXPECT_EQ(Message([&] { files_.Put({device_ / "b.txt"}, "\\DIR1\\NONE\\DEEPER"); }),
                  "Not found on the device: \\DIR1\\NONE");
        EXPECT_EQ(Message([&] { (void)files_.List("\\DIR1\\A.bin"); }), "Not a directory: \\DIR1\\A.bin");
        EXPECT_TRUE(server_.IsConnected());
        const TNames sent = CommandsSince(sim_, seen);
        if (GetParam() == TTransport::Tcp) {
            for (const std::string& command : sent)
                EXPECT_EQ(command.find("NONE"), std::string::npos) << command;
        }
    }
    EXPECT_EQ(Names(files_.List("\\DIR1\\SUB\\..")), (TNames{"A.bin", "SUB"}));
    EXPECT_TRUE(local_.Names().empty());
}

// One table of device operations, run on either line: each gives the same
// outcome and the same cause text, which every interface then shows.
TEST_P(FileServiceTest, EveryOperationGivesTheSameOutcomeOnBothLines)
{
    SaveStringToFile("driver", local_ / "shxlcd.dll");
    SaveStringToFile("sub", local_ / "SUB");
    SaveStringToFile("", local_ / "empty.rmg");
    const auto ok = [](const std::function<void()>& action) {
        const std::string message = Message(action);
        return message == "(nothing raised)" ? std::string("ok") : message;
    };
    const struct {
        const char* what;
        std::function<std::string()> run;
        std::string outcome;
    } cases[] = {
        {"list",
         [&] { return ok([&] {
                   EXPECT_EQ(Names(files_.List("\\DIR1")), (TNames{"A.bin", "SUB"}));
               }); },
         "ok"},
        {"list a file", [&] { return ok([&] { (void)files_.List("\\b.txt"); }); },
         "Not a directory: \\b.txt"},
        {"get",
         [&] {
             const std::string outcome = ok([&] { files_.Get("\\b.txt", local_ / "b.txt"); });
             return outcome + " " + LoadFileToString(local_ / "b.txt");
         },
         "ok hello"},
        {"get a folder", [&] { return ok([&] { files_.Get("\\DIR1", local_ / "x"); }); },
         "Is a directory: \\DIR1"},
        {"get a missing file", [&] { return ok([&] { files_.Get("\\none.txt", local_ / "x"); }); },
         "Not found on the device: \\none.txt"},
        {"put a driver file",
         [&] {
             const std::string outcome = ok([&] { files_.Put({local_ / "shxlcd.dll"}, "\\"); });
             return outcome + " " +
                    (sim_.WaitFor([&] { return fs::exists(device_ / "ddi.dll"); }, 10000) ? "ddi.dll" : "-");
         },
         "ok ddi.dll"},
        {"put onto a folder", [&] { return ok([&] { files_.Put({local_ / "SUB"}, "\\DIR1"); }); },
         "Is a directory: \\DIR1\\SUB"},
        {"delete a missing file", [&] { return ok([&] { (void)files_.Remove({"\\none.txt"}); }); },
         "Not found on the device: \\none.txt"},
        {"delete", [&] { return ok([&] { (void)files_.Remove({"\\ddi.dll"}); }); }, "ok"},
        {"rename onto a taken name", [&] { return ok([&] { files_.Move("\\DIR1\\A.bin", "SUB"); }); },
         "Already on the device: \\DIR1\\SUB"},
        {"rename", [&] { return ok([&] { files_.Move("\\b.txt", "c.txt"); }); }, "ok"},
        {"capture",
         [&] {
             const std::string outcome = ok([&] { files_.CaptureScreen(local_ / "screen.bmp"); });
             return outcome + " " + LoadFileToString(local_ / "screen.bmp").substr(0, 2);
         },
         "ok BM"},
        {"key",
         [&] {
             const std::string outcome = ok([&] { files_.SendKey('a'); });
             return outcome + " " +
                    (sim_.WaitFor([&] { return sim_.Keys().size() == 1; }, 10000) ? "typed" : "-");
         },
         "ok typed"},
        {"upgrade with an empty file", [&] { return ok([&] { files_.Upgrade(local_ / "empty.rmg"); }); },
         "Empty ROM upgrade file: " + (local_ / "empty.rmg")},
        {"upgrade with a missing file", [&] { return ok([&] { files_.Upgrade(local_ / "none.rmg"); }); },
         "Cannot read " + (local_ / "none.rmg") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        std::size_t seen = sim_.CommandLog().size();
        EXPECT_EQ(c.run(), c.outcome) << c.what;
        if (c.outcome.rfind("ok", 0) != 0) // a refusal sends nothing that changes the device
            for (const std::string& command : CommandsSince(sim_, seen))
                EXPECT_TRUE(command == "L" || command.starts_with("C ")) << c.what << ": " << command;
    }
    EXPECT_TRUE(fs::exists(device_ / "c.txt"));
    EXPECT_FALSE(fs::exists(device_ / "ddi.dll"));
    EXPECT_TRUE(server_.IsConnected());
}

// Several files go as one call: a failure names the file and how many went
// before it, in a text every interface can show.
TEST_P(FileServiceTest, ABatchThatBreaksOffNamesTheFileAndWhatWentBefore)
{
    const bool serial = GetParam() == TTransport::Serial;
    if (serial) {
        // two.bin is refused at its second block.
        SaveStringToFile("one", local_ / "one.txt");
        SaveStringToFile(Pattern(3000), local_ / "two.bin");
        SaveStringToFile("three", local_ / "three.txt");
        std::vector<std::string> sent;
        TPutOptions options;
        options.OnSent = [&](const std::string& path) { sent.push_back(path); };
        sim_.Faults().receiveCancelAt = 2;
        try {
            files_.Put({local_ / "one.txt", local_ / "two.bin", local_ / "three.txt"}, "\\DIR1", options);
            ADD_FAILURE() << "nothing raised";
        } catch (const TBatchError& error) {
            EXPECT_EQ(error.File, "\\DIR1\\two.bin");
            EXPECT_EQ(error.Done, 1u);
            EXPECT_EQ(error.Total, 3u);
            EXPECT_TRUE(error.Summary().starts_with("\\DIR1\\two.bin: ")) << error.Summary();
            EXPECT_TRUE(error.Summary().ends_with("\n1 of 3 files was sent before it.")) << error.Summary();
        }
        EXPECT_EQ(sent, TNames{"\\DIR1\\one.txt"});
        EXPECT_FALSE(fs::exists(device_ / "DIR1/three.txt"));
    } else {
        // The device hangs up on the first delete, in the pause that follows it.
        sim_.Faults().hangUp = 1;
        try {
            (void)files_.Remove({"\\b.txt", "\\DIR1\\A.bin"});
            ADD_FAILURE() << "nothing raised";
        } catch (const TBatchError& error) {
            EXPECT_EQ(
                error.Summary(),
                "Device closed the connection while deleting \\b.txt\n0 of 2 files were deleted before it.");
        }
        EXPECT_TRUE(fs::exists(device_ / "DIR1/A.bin"));
    }

    // A copy out stops at its first failure the same way.
    if (!server_.IsConnected())
        return;
    std::vector<std::size_t> arrived;
    sim_.Faults().sendCancelAt = 2;
    const std::vector<TDeviceItem> items = {{"\\", "b.txt", 5, false}, {"\\DIR1", "A.bin", 3000, false}};
    try {
        files_.GetFiles("\\", items, {local_ / "b", local_ / "a"},
                        [&](std::size_t i) { arrived.push_back(i); });
        ADD_FAILURE() << "nothing raised";
    } catch (const TBatchError& error) {
        EXPECT_EQ(error.File, "\\DIR1\\A.bin");
        EXPECT_EQ(error.Summary().substr(error.Summary().find('\n')), "\n1 of 2 files was copied before it.");
    }
    EXPECT_EQ(arrived, std::vector<std::size_t>{0});
}

TEST_P(FileServiceTest, SeveralFilesEitherWayAreOneJobAndOneFileIsNone)
{
    SaveStringToFile("c", device_ / "c.txt");
    const std::vector<TDeviceItem> items = {{"\\", "b.txt", 5, false}, {"\\", "c.txt", 1, false}};
    files_.GetFiles("\\", items, {local_ / "b", local_ / "c"});
    EXPECT_EQ(host_.Jobs, (TNames{"begin 2 6 from", "next 5", "next 1", "end"}));

    host_.Jobs.clear();
    SaveStringToFile("one", local_ / "one.txt");
    SaveStringToFile(Pattern(2000), local_ / "two.bin");
    files_.Put({local_ / "one.txt", local_ / "two.bin"}, "\\DIR1");
    EXPECT_EQ(host_.Jobs, (TNames{"begin 2 2003 to", "next 3", "next 2000", "end"}));

    host_.Jobs.clear();
    files_.GetFiles("\\", {items[0]}, {local_ / "b1"});
    files_.Put({local_ / "one.txt"}, "\\DIR1\\SUB");
    EXPECT_TRUE(host_.Jobs.empty());

    // A caller's job around several calls is the one job; the calls' files count in it.
    files_.AsOneJob({TJobDirection::FromDevice, 3, 11}, [&] {
        files_.GetFiles("\\", items, {local_ / "b2", local_ / "c2"});
        files_.GetFiles("\\DIR1", {{"\\DIR1", "one.txt", 3, false}}, {local_ / "one"});
    });
    EXPECT_EQ(host_.Jobs, (TNames{"begin 3 11 from", "next 5", "next 1", "next 3", "end"}));
}

TEST_P(FileServiceTest, ABatchGoesOnPastAFailureOrSkipsWhatIsThereWhenItsPolicySays)
{
    SaveStringToFile("c", device_ / "c.txt");
    SaveStringToFile("mine", local_ / "c");
    const std::vector<TDeviceItem> items = {
        {"\\", "b.txt", 5, false}, {"\\", "c.txt", 1, false}, {"\\DIR1", "A.bin", 3000, false}};
    // The first cannot be written here; the second is here already.
    const std::vector<std::string> targets = {local_ / "none/b", local_ / "c", local_ / "a"};
    TNames heard;
    TGetOptions options;
    options.Policy = {TOnFailure::GoOn, true};
    options.OnArrived = [&](std::size_t i) { heard.push_back("arrived " + std::to_string(i)); };
    options.OnSkipped = [&](std::size_t i) { heard.push_back("skipped " + std::to_string(i)); };
    options.OnFailed = [&](std::size_t i, const std::string&) {
        heard.push_back("failed " + std::to_string(i));
    };
    std::size_t seen = sim_.CommandLog().size();
    files_.GetFiles("\\", items, targets, options);
    EXPECT_EQ(heard, (TNames{"skipped 1", "failed 0", "arrived 2"}));
    EXPECT_EQ(LoadFileToString(local_ / "c"), "mine");
    EXPECT_EQ(LoadFileToString(local_ / "a"), Pattern(3000));
    EXPECT_EQ(host_.Jobs, (TNames{"begin 2 3005 from", "next 5", "next 3000", "end"}))
        << "the skipped file is no part of it";
    for (const std::string& command : CommandsSince(sim_, seen))
        EXPECT_NE(command, "G c.txt");

    // Stopping at the first failure, the same batch fetches nothing after it.
    fs::remove(local_ / "a");
    options.Policy = {};
    heard.clear();
    try {
        files_.GetFiles("\\", items, targets, options);
        ADD_FAILURE() << "nothing raised";
    } catch (const TBatchError& error) {
        EXPECT_EQ(error.File, "\\b.txt");
        EXPECT_EQ(error.Total, 3u);
    }
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(fs::exists(local_ / "a"));

    // A put that goes on past a file the device refused sends the rest.
    if (GetParam() == TTransport::Tcp)
        return; // over TCP/IP the device refuses no block
    SaveStringToFile("one", local_ / "one.txt");
    SaveStringToFile("two", local_ / "two.txt");
    sim_.Faults().receiveCancelAt = 1; // the first file's first block
    TPutOptions put;
    put.Policy.OnFailure = TOnFailure::GoOn;
    TNames failed;
    put.OnFailed = [&](const std::string& path, const std::string&) { failed.push_back(path); };
    files_.Put({local_ / "one.txt", local_ / "two.txt"}, "\\DIR1", put);
    EXPECT_EQ(failed, TNames{"\\DIR1\\one.txt"});
    EXPECT_FALSE(fs::exists(device_ / "DIR1/one.txt"));
    EXPECT_EQ(LoadFileToString(device_ / "DIR1/two.txt"), "two");
}

TEST_P(FileServiceTest, ACancelledBatchLeavesNoPartialFileStartsNoMoreAndSaysHowFarItCame)
{
    for (const char* name : {"1.bin", "2.bin", "3.bin"})
        SaveStringToFile(Pattern(3000), device_ / name);
    std::vector<TDeviceItem> items;
    std::vector<std::string> targets;
    for (const char* name : {"1.bin", "2.bin", "3.bin"}) {
        items.push_back({"\\", name, 3000, false});
        targets.push_back(local_ / name);
    }
    files_.GetFiles("\\", {}, {}); // the change of directory goes before
    std::size_t seen = sim_.CommandLog().size();
    host_.CancelJobAtFile = 2;
    // The cancel must find the second file still going, here and in the put
    // below: over TCP/IP the whole file may otherwise be through before the
    // cancel, and rightly kept.
    if (GetParam() == TTransport::Tcp)
        host_.OnJobFile = [&](std::size_t file) {
            if (file == 2)
                sim_.Faults().stallCopy = 1;
        };
    try {
        files_.GetFiles("\\", items, targets);
        ADD_FAILURE() << "nothing raised";
    } catch (const TBatchCancelled& cancel) {
        EXPECT_EQ(cancel.Summary(), "Cancelled: 1 of 3 files was copied.");
    }
    EXPECT_EQ(host_.Jobs.back(), "end");
    EXPECT_EQ(LoadFileToString(local_ / "1.bin"), Pattern(3000));
    EXPECT_EQ(local_.Names(), TNames{"1.bin"}); // nothing partial beside it
    TNames fetched;
    for (const std::string& command : CommandsSince(sim_, seen))
        if (command.starts_with("G "))
            fetched.push_back(command);
    EXPECT_EQ(fetched, (TNames{"G 1.bin", "G 2.bin"}));

    // A put cancelled partway through says so the same way. Over TCP/IP a
    // cancel closes the connection, the device being out of step.
    if (GetParam() == TTransport::Tcp)
        sim_.Connect(server_, TTransport::Tcp);
    host_.Jobs.clear();
    SaveStringToFile("one", local_ / "one.txt");
    host_.CancelJobAtFile = 2;
    try {
        files_.Put({local_ / "one.txt", local_ / "1.bin"}, "\\DIR1");
        ADD_FAILURE() << "nothing raised";
    } catch (const TBatchCancelled& cancel) {
        EXPECT_EQ(cancel.Summary(), "Cancelled: 1 of 2 files was sent.");
    }
    EXPECT_EQ(host_.Jobs.back(), "end");
}

TEST(BatchTextTest, TheCauseLosesTheConnectionsFrameAndTheFileIsNamedOnce)
{
    EXPECT_EQ(PlainCause("Error (Device aborted)"), "Device aborted");
    EXPECT_EQ(PlainCause("Not found on the device: \\x"), "Not found on the device: \\x");
    EXPECT_EQ(TBatchError("Error (Device aborted)", "\\a", 0, 1, "copied").Summary(), "\\a: Device aborted");
    EXPECT_EQ(TBatchError("Device closed the connection while copying \\a", "\\a", 2, 5, "sent").Summary(),
              "Device closed the connection while copying \\a\n2 of 5 files were sent before it.");
}

TEST_P(FileServiceTest, TheScreenArrivesAsThePictureAloneOnBothLinks)
{
    // The serial line's last block brings filler after the picture.
    const std::string target = local_ / "Bitmap.bmp";
    files_.CaptureScreen(target);
    EXPECT_EQ(LoadFileToString(target), sim::ScreenBitmap());
}

INSTANTIATE_ON_BOTH_LINES(FileServiceTest);

} // namespace
