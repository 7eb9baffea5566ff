// The window as one of the user's programs on the device, through an agent of
// the test's own, beside the command line and the mount: each sees what the
// others change, over the simulator's pseudo-terminal and over TCP on
// 127.0.0.1.

#include "ui/MainWindow.h"

#include "app/MountPlace.h"
#include "platform/Utils.h"
#include "tests/cli/LinkbenchProcess.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/MainWindow.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SimulatedDevice.h"
#include "ui/AddressDialog.h"
#include "ui/LogWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Answers the address dialog with the simulator's address and closes every
// message box, keeping what the boxes said.
class TAnswers : public QObject {
public:
    TAnswers() { qApp->installEventFilter(this); }
    ~TAnswers() override { qApp->removeEventFilter(this); }

    QString Address;
    QStringList Seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            Seen << box->text();
            QTimer::singleShot(0, box, &QDialog::accept);
        } else if (auto* address = qobject_cast<TForm9*>(watched)) {
            address->Edit1->setText(Address);
            QTimer::singleShot(0, address, &QDialog::accept);
        }
        return false;
    }
};

bool IsMounted(const std::string& folder)
{
    struct stat inside {
    }, parent{};
    return ::stat(folder.c_str(), &inside) == 0 &&
           ::stat(fs::path(folder).parent_path().c_str(), &parent) == 0 && inside.st_dev != parent.st_dev;
}

class SharedLineWindowTest : public ::testing::TestWithParam<TTransport> {
protected:
    void SetUp() override
    {
        SaveStringToFile("hello", device_ / "a.txt");
        SaveStringToFile("", device_ / "c.txt");
        // The agent's socket has a short path, as a runtime folder does.
        char runtime[] = "/tmp/lb-run-XXXXXX";
        ASSERT_NE(::mkdtemp(runtime), nullptr);
        runtime_ = runtime;
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"LINKBENCH_AGENT", "on"},
                 {"LINKBENCH_AGENT_PROGRAM", LINKBENCH_BINARY},
                 {"XDG_RUNTIME_DIR", runtime_},
                 {"XDG_CACHE_HOME", temp_ / "cache"},
                 {"XDG_DATA_HOME", temp_ / "data"},
                 {"TMPDIR", temp_ / ""}})
            ::setenv(name, value.c_str(), 1);
    }
    void TearDown() override
    {
        // A mount a failed test left goes before its folder does.
        if (!mounted_.empty() && IsMounted(mounted_))
            EXPECT_EQ(std::system(("fusermount3 -u '" + mounted_ + "'").c_str()), 0);
        form_.reset();
        RunLinkbench({"agent", "--stop"});
        for (const char* name :
             {"LINKBENCH_AGENT", "LINKBENCH_AGENT_PROGRAM", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME",
              "XDG_DATA_HOME", "TMPDIR", "LINKBENCH_PORTS", "LINKBENCH_PORTS_ONLY"})
            ::unsetenv(name);
        if (!runtime_.empty())
            fs::remove_all(runtime_);
    }

    // The simulator, and the window connected to it on the test's line.
    void Start(TSimOptions options = {})
    {
        options.onLog = [this](const std::string& line) {
            if (line.starts_with("G ") && !line.starts_with("G sent"))
                ++gets_;
        };
        sim_ = std::make_unique<TSimulatedDevice>(device_ / "", options);
        ::setenv("LINKBENCH_PORTS", sim_->Pty().c_str(), 1);
        ::setenv("LINKBENCH_PORTS_ONLY", "1", 1);
        form_ = MakeMainWindow();
        form_->show();
        if (GetParam() == TTransport::Tcp) {
            answers_.Address = QString::fromStdString(sim_->Tcp());
            auto* ports = form_->findChild<QComboBox*>("ComboBox1");
            ports->setCurrentText("TCP/IP");
            emit ports->activated(ports->currentIndex());
        }
        ASSERT_TRUE(form_->Session().Connected()) << answers_.Seen.join("\n").toStdString();
        ASSERT_EQ(form_->Session().Status().Tcp, GetParam() == TTransport::Tcp);
    }

    // linkbench on the test's line, as another program of the user's.
    TRunResult Linkbench(std::vector<std::string> words)
    {
        const bool serial = GetParam() == TTransport::Serial;
        words.insert(words.begin(), {serial ? "-p" : "-H", sim_->Where(GetParam())});
        return RunLinkbench(words);
    }

    bool ListFollows(const QStringList& captions)
    {
        return QTest::qWaitFor([&] { return form_->ListCaptions() == captions; }, 10000);
    }
    QTreeView* Details() const { return form_->findChild<QTreeView*>("ListDetails"); }
    QStringList LogLines() const { return form_->findChild<TForm4*>("Form4")->Lines(); }

    TScratchFolder device_, local_, temp_;
    std::string runtime_;
    std::string mounted_;
    std::unique_ptr<TSimulatedDevice> sim_;
    std::atomic<int> gets_{0};
    TAnswers answers_;
    std::unique_ptr<TForm1> form_;
};

} // namespace

// What the command line sends and deletes in the shown folder shows in the
// window's list by itself, the selection and the current row kept.
TEST_P(SharedLineWindowTest, TheListFollowsWhatTheCommandLineChanges)
{
    Start();
    ASSERT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "c.txt"}));
    Details()->setFocus();
    const QModelIndex a = Details()->model()->index(0, 0);
    Details()->selectionModel()->setCurrentIndex(a, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);

    SaveStringToFile("new", local_ / "new.txt");
    const TRunResult put = Linkbench({"put", local_ / "new.txt"});
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_TRUE(ListFollows({"a.txt", "c.txt", "new.txt"})) << form_->ListCaptions().join(" ").toStdString();
    const TRunResult rm = Linkbench({"rm", "\\c.txt"});
    EXPECT_EQ(rm.status, 0) << rm.err;
    EXPECT_TRUE(ListFollows({"a.txt", "new.txt"})) << form_->ListCaptions().join(" ").toStdString();

    const QModelIndexList selected = Details()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toString(), "a.txt");
    EXPECT_EQ(Details()->currentIndex().siblingAtColumn(0).data().toString(), "a.txt");
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
}

// A folder the window listed before, and keeps, is listed anew on the device
// when it is shown again after another program sent to it.
TEST_P(SharedLineWindowTest, AFolderAnotherProgramChangedIsListedAnewWhenShownAgain)
{
    for (const char* folder : {"DIR1", "DIR2"}) {
        fs::create_directories(device_ / folder);
        SaveStringToFile("in", device_ / (std::string(folder) + "/in.txt"));
    }
    Start();
    auto* tree = form_->findChild<QTreeView*>("TreeView1");
    const QModelIndex root = tree->model()->index(0, 0);
    QPersistentModelIndex dir1, dir2;
    for (int row = 0; row < tree->model()->rowCount(root); ++row) {
        const QModelIndex child = tree->model()->index(row, 0, root);
        (child.data().toString() == "DIR1" ? dir1 : dir2) = child;
    }
    ASSERT_TRUE(dir1.isValid() && dir2.isValid());
    for (const QPersistentModelIndex& folder : {dir1, dir2}) {
        tree->setCurrentIndex(folder);
        EXPECT_EQ(form_->ListCaptions(), QStringList{"in.txt"});
    }
    tree->setCurrentIndex(root);

    SaveStringToFile("new", local_ / "new.txt");
    for (const char* folder : {"\\DIR1", "\\DIR2"}) {
        const TRunResult put = Linkbench({"put", local_ / "new.txt", "-d", folder});
        EXPECT_EQ(put.status, 0) << put.err;
    }
    SaveStringToFile("unseen", device_ / "DIR2/behind.txt"); // no program says so
    tree->setCurrentIndex(dir1);
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"in.txt", "new.txt"}));
    tree->setCurrentIndex(dir2);
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"behind.txt", "in.txt", "new.txt"}))
        << "listed on the device, as it is now";
}

// "Open in File Manager" leaves the window connected: the mount is another
// of the agent's programs, and each sees what the other changes.
TEST_P(SharedLineWindowTest, OpenInFileManagerKeepsTheWindowConnected)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || std::system("command -v fusermount3 >/dev/null") != 0)
        GTEST_SKIP() << "no /dev/fuse or fusermount3 here, so nothing can be mounted";
    const std::string path = ::getenv("PATH");
    ::setenv("PATH", (fs::path(LINKBENCH_BINARY).parent_path().string() + ":" + path).c_str(), 1);
    Start();
    form_->findChild<QAction*>("OpenInFileManager1")->trigger();
    const bool serial = GetParam() == TTransport::Serial;
    const std::string mounted = mounted_ =
        MountPointFor(runtime_, serial ? sim_->Pty() : "TCP/IP", serial ? "" : sim_->Tcp());
    ::setenv("PATH", path.c_str(), 1);
    if (!IsMounted(mounted))
        GTEST_SKIP() << "mounting is refused here: " << answers_.Seen.join("\n").toStdString();

    EXPECT_TRUE(form_->Session().Connected()) << "the window keeps the line";
    EXPECT_EQ(LoadFileToString(mounted + "/a.txt"), "hello");
    SaveStringToFile("from the mount", mounted + "/m.txt");
    EXPECT_TRUE(ListFollows({"a.txt", "c.txt", "m.txt"})) << form_->ListCaptions().join(" ").toStdString();
    EXPECT_EQ(LoadFileToString(device_ / "m.txt"), "from the mount");

    // A file of the mount dropped onto the window is refused at once: the
    // window looks at what it sends while it holds the line, and the mount
    // needs the line to answer.
    EXPECT_EQ(Message([&] { form_->DropFiles({mounted + "/m.txt"}); }),
              "Cannot send " + mounted +
                  "/m.txt from the device's own mounted folder: copy it to a folder of this computer first");
    EXPECT_EQ(LoadFileToString(mounted + "/a.txt"), "hello") << "the mount still answers";

    const TRunResult umount = RunLinkbench({"umount", mounted});
    EXPECT_EQ(umount.status, 0) << umount.err;
    EXPECT_TRUE(form_->Session().Connected());
    form_->findChild<QAction*>("Refresh1")->trigger();
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "c.txt", "m.txt"}));
}

INSTANTIATE_ON_BOTH_LINES(SharedLineWindowTest);

// While the command line copies, a window's command waits for it and says so
// in its log and status bar, then runs.
class SharedSerialLineWindowTest : public SharedLineWindowTest { };

TEST_P(SharedSerialLineWindowTest, ACommandWaitingForAnotherProgramSaysWhoseWorkItWaitsFor)
{
    // A paced line: the copy takes seconds.
    SaveStringToFile(std::string(30000, 'x'), device_ / "big.bin");
    Start({.paceSerial = true});
    // What the status bar says while the window waits, which paints.
    // What the status bar and the wait panel say while the window waits,
    // which paints.
    QStringList shown, panel;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString text = form_->findChild<QLabel*>("StatusText")->text();
        if (shown.isEmpty() || shown.back() != text)
            shown << text;
        const QLabel* wait = form_->findChild<QLabel*>("Panel1");
        if (wait->isVisible() && (panel.isEmpty() || panel.back() != wait->text()))
            panel << wait->text();
    });
    watch.start(5);
    TLinkbenchProcess copy({"-p", sim_->Pty(), "get", "\\big.bin", local_ / "big.bin"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return gets_ > 0; }, 20000));
    form_->findChild<QAction*>("Refresh1")->trigger();
    const QString waiting = "waiting: the device is copying for linkbench";
    EXPECT_EQ(LogLines().filter(waiting).size(), 1) << LogLines().join("\n").toStdString();
    EXPECT_TRUE(shown.contains(waiting)) << shown.join("\n").toStdString();
    EXPECT_TRUE(panel.contains(waiting)) << panel.join("\n").toStdString();
    EXPECT_EQ(form_->findChild<QLabel*>("Panel1")->text(), "Please wait while connecting")
        << "the next wait begins with the panel's own words";
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "big.bin", "c.txt"}));
    const TRunResult copied = copy.Wait();
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(LoadFileToString(local_ / "big.bin"), std::string(30000, 'x'));
}

INSTANTIATE_TEST_SUITE_P(Serial, SharedSerialLineWindowTest, ::testing::Values(TTransport::Serial), LineName);

// The agent ends under a connected window: the next command says so in one
// line in the log and the status bar, not as a device lost, and the window
// is connected again through a new agent, whose changes it follows too.
TEST_P(SharedLineWindowTest, AnAgentThatEndedIsToldInOneLineAndANewOneTakesOver)
{
    Start();
    const TRunResult stopped = RunLinkbench({"agent", "--stop"});
    ASSERT_EQ(stopped.status, 0) << stopped.err;
    form_->findChild<QAction*>("Refresh1")->trigger();
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
    const QString ended = "The Linkbench agent has ended; the next command starts it again";
    EXPECT_EQ(LogLines().filter(ended).size(), 1) << LogLines().join("\n").toStdString();
    EXPECT_EQ(form_->findChild<QLabel*>("StatusText")->text(), ended);
    EXPECT_TRUE(form_->Session().Connected());

    form_->findChild<QAction*>("Refresh1")->trigger();
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "c.txt"}));
    SaveStringToFile("new", local_ / "new.txt");
    const TRunResult put = Linkbench({"put", local_ / "new.txt"});
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_TRUE(ListFollows({"a.txt", "c.txt", "new.txt"})) << form_->ListCaptions().join(" ").toStdString();
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
}
