// The link's host in the desktop program: the progress dialog and the log
// window during real transfers with the simulated device, the synchronised
// reports of workers, and the network address dialog.

#include "link/XModemServer.h"
#include "platform/Thread.h"
#include "platform/Utils.h"
#include "sim/DeviceSim.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Pattern.h"
#include "tests/support/ScriptedWorker.h"
#include "ui/AddressDialog.h"
#include "ui/LogWindow.h"
#include "ui/ProgressDialog.h"
#include "ui/QtHost.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Matches text anywhere inside a line, not whole lines. An empty list yields false, so an
// EXPECT_FALSE on it also passes when nothing was recorded; such a check needs proof elsewhere
// that something was.
bool AnyHolds(const QStringList& lines, const QString& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
}

// The desktop host over the simulated device's serial line.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opens the pseudo-terminal, so every test built on this fixture runs its transfers over
        // the serial line only. The fatal assertion after it keeps the test body from running
        // without a connection.
        sim_.Connect(server_, TTransport::Serial);
        ASSERT_TRUE(server_.IsConnected());
    }

    TForm6& Dialog() { return host_.ProgressDialog(); }

    // The order matters: host_ is built on log_ and server_ on host_, and destruction runs
    // backwards. The connection therefore goes first, then the device and the windows, and the
    // folders are removed last.
    TScratchFolder device_, local_;
    TForm4 log_;
    TQtHost host_{log_};
    TSimulatedDevice sim_{device_ / ""};
    TXModemServer server_{host_};
};

TEST_F(HostTest, ATransferThatEndsClosesTheDialogAndLogsEveryReport)
{
    const std::string content = Pattern(5000, 7);
    SaveStringToFile(content, device_ / "NOTES.TXT");
    QStringList shown;
    QObject::connect(&Dialog(), &TForm6::Reported, [&] { shown << Dialog().Label1->text(); });

    server_.ChangeDir("\\");
    ASSERT_TRUE(server_.GetFile("NOTES.TXT", local_ / "NOTES.TXT", 5000));
    // The second copy goes to another local name, while the caption checked below still names the
    // device's file.
    ASSERT_TRUE(server_.GetFile("NOTES.TXT", local_ / "again.txt", 5000));

    EXPECT_TRUE(LoadFileToString(local_ / "NOTES.TXT") == content);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(Dialog().windowTitle(), "Copying NOTES.TXT");
    EXPECT_EQ(Dialog().Model().Outcome(), TProgressOutcome::Completed);
    EXPECT_EQ(Dialog().ProgressBar2->maximum(), 5000);
    EXPECT_TRUE(Dialog().ProgressBar2->accessibleDescription().contains("% done"));
    EXPECT_FALSE(shown.isEmpty());
    // Both transfers' texts, in order, each closed by the finished report's empty line.
    const QStringList lines = log_.Lines();
    // Each transfer must leave at least one text before its empty line. With lines "a", "", "b",
    // "" the empty ones sit at 1 and 3: 1 is above 0, and 3 is above 1 + 1. Two empty lines in a
    // row would fail the last check.
    EXPECT_EQ(lines.count(""), 2);
    EXPECT_EQ(lines.back(), "");
    EXPECT_GT(lines.indexOf("", 0), 0);
    EXPECT_GT(lines.indexOf("", lines.indexOf("") + 1), lines.indexOf("") + 1);
}

TEST_F(HostTest, OneFilesDialogShowsItsBytesAndTimeLeftAsABatchDoes)
{
    SaveStringToFile(Pattern(20000, 3), device_ / "BIG.BIN");
    QStringList figures;
    // The label is read only while it is visible, so text kept in a hidden label does not count as
    // shown.
    QObject::connect(&Dialog(), &TForm6::Reported, [&] {
        if (Dialog().JobLabel->isVisible())
            figures << Dialog().JobLabel->text();
    });
    server_.ChangeDir("\\");
    ASSERT_TRUE(server_.GetFile("BIG.BIN", local_ / "BIG.BIN", 20000));
    // Without this the loop below would pass on an empty list. The expected total is 20000 / 1024
    // = 19.53, shown with one decimal as 19.5 KiB.
    ASSERT_FALSE(figures.isEmpty());
    for (const QString& line : figures)
        EXPECT_TRUE(line.contains(" of 19.5 KiB")) << line.toStdString();
    // Sooner or later the rate is known, and with it the time left.
    EXPECT_TRUE(AnyHolds(figures, " left")) << figures.join("\n").toStdString();
}

// How the user stops a transfer: the Cancel button or the Esc key.
enum class TStop { CancelButton, EscKey };

// HostTest already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ProgressCancelTest : public HostTest, public ::testing::WithParamInterface<TStop> { };

TEST_P(ProgressCancelTest, StopsTheTransferAndLogsWhyOnly)
{
    SaveStringToFile(Pattern(20000, 3), local_ / "big.bin");
    sim_.Faults().noStart = 1; // the device never asks for the file: the dialog waits
    QStringList shown;
    bool pressed = false;
    QObject::connect(&Dialog(), &TForm6::Reported, [&] {
        shown << Dialog().Label1->text();
        // Only the first report schedules a press. Later ones, including those the cancel itself
        // causes, are just recorded.
        if (std::exchange(pressed, true))
            return;
        // The press is queued rather than made here, so it arrives from the event loop once the
        // handling of this report has returned, as a user's would.
        QTimer::singleShot(0, [&] {
            if (GetParam() == TStop::CancelButton) {
                QTest::mouseClick(Dialog().BitBtn1, Qt::LeftButton);
            } else {
                // No widget may hold the focus, for instance when the platform activates no
                // window; the key then goes to the dialog itself.
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : &Dialog(), Qt::Key_Escape);
            }
        });
    });

    server_.ChangeDir("\\");
    EXPECT_FALSE(server_.PutFile("big.bin", local_ / "big.bin"));

    // Shows that a report came and was recorded, which gives the check of the shown texts below
    // its meaning.
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(Dialog().Model().Outcome(), TProgressOutcome::Cancelled);
    EXPECT_TRUE(AnyHolds(log_.Lines(), "Aborted by user")) << log_.Lines().join('|').toStdString();
    EXPECT_FALSE(AnyHolds(shown, "Aborted by user"));
    // Looks at the label once more after the transfer, for a text set without a report.
    EXPECT_FALSE(Dialog().Label1->text().contains("Aborted by user"));
    EXPECT_TRUE(device_.Names().empty());
}

// The generator turns each parameter into a readable suffix of the test's name, such as /EscKey,
// in place of an index.
INSTANTIATE_TEST_SUITE_P(Ways, ProgressCancelTest, ::testing::Values(TStop::CancelButton, TStop::EscKey),
                         [](const auto& info) {
                             return info.param == TStop::CancelButton ? "CancelButton" : "EscKey";
                         });

// A worker slow to stop: it ends some time after it was asked to.
class TSlowToStop : public TThread {
public:
    using TThread::TThread;

protected:
    void Execute() override
    {
        // Makes no reports and ends only after Terminate(), so a wait that never asks it to stop
        // would not return.
        while (!Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
};

TEST_F(HostTest, TheWindowKeepsPaintingWhileTheConnectionWaitsForAWorkerToStop)
{
    TStarted<TSlowToStop> worker(host_.SyncQueue());
    bool aborted = false;
    bool servedWhileWaiting = false;
    // The times must stay in this proportion: the click comes at about 50 ms, the inner timer at
    // about 150 ms, and the worker ends no sooner than 400 ms after it was told to stop. A wait
    // that blocked the event loop would run the inner timer too late to find the worker
    // unfinished.
    QTimer::singleShot(50, [&] {
        QTest::mouseClick(Dialog().BitBtn1, Qt::LeftButton);
        // Timers and paints are served during the wait; the user's input is not.
        QTimer::singleShot(100, [&] { servedWhileWaiting = !worker.Finished(); });
    });
    server_.RunWorker(worker, "Work", [&] { aborted = true; });
    EXPECT_TRUE(worker.Finished());
    EXPECT_TRUE(aborted) << "a cancel while the worker runs aborts its wait on the line";
    EXPECT_TRUE(servedWhileWaiting);
}

// Each scripted worker logs "last line" after its reports, even after its
// finished report, as a worker's last log lines may.
constexpr const char* kLastLine = "last line";

TEST_F(HostTest, AWorkersLastReportsNeverDeadlockTheWait)
{
    // Whether the last log line is served inside ShowProgress or during WaitFor depends on timing,
    // so the run is repeated to meet both orders.
    for (int run = 0; run < 20; ++run) {
        TScriptedWorker worker(
            host_, std::vector<TReport>{{"Working", 1, 0, 0}, {"", 2, 512, 1024}, {"", 3, 0, 0}}, kLastLine);
        EXPECT_EQ(host_.ShowProgress("Work", true), TDialogResult::Ok);
        worker.Terminate();
        // The worker may still be blocked in Synchronize for its last line, which this thread must
        // serve while it waits, or each would wait for the other. Terminate() does not shorten the
        // script, as Execute never looks at it.
        worker.WaitFor();
        EXPECT_EQ(log_.Lines().back(), "last line");
    }
    EXPECT_EQ(log_.Lines().count("last line"), 20);
    // The finished report carries 0 of 0, yet the bar keeps the figures of the progress report
    // before it.
    EXPECT_EQ(Dialog().ProgressBar2->value(), 512);
    EXPECT_EQ(Dialog().ProgressBar2->maximum(), 1024);
}

TEST_F(HostTest, AWorkerThatEndsWithoutItsFinishedReportDoesNotLeaveTheDialogOpen)
{
    TScriptedWorker worker(host_, std::vector<TReport>{{"Erasing system", 1, 0, 0}}, kLastLine);
    // With no finished report the result is Cancel although nobody pressed it, and the log gains
    // no empty line.
    EXPECT_EQ(host_.ShowProgress("Upgrade system", true), TDialogResult::Cancel);
    worker.WaitFor();
    EXPECT_EQ(log_.Lines(), (QStringList{"Erasing system", "last line"}));
}

TEST_F(HostTest, ReportsServedByTheEventLoopOutsideTheDialogGoToTheLogOnly)
{
    // ShowProgress is never called here, so the worker's Synchronize calls are served by the loop
    // below alone, which ends only when the last line is logged.
    TScriptedWorker worker(host_, std::vector<TReport>{{"Late text", 0, 0, 0}, {"", 3, 0, 0}}, kLastLine);
    // The main event loop serves the worker's calls, as it does between transfers.
    while (!log_.Lines().contains("last line"))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.WaitFor();
    EXPECT_EQ(log_.Lines(), (QStringList{"Late text", "", "last line"}));
    EXPECT_TRUE(Dialog().Label1->text().isEmpty());
}

TEST(AddressDialog, KeepsTheTextTypedAlsoAfterCancel)
{
    TForm9 dialog;
    EXPECT_EQ(dialog.Edit1->text(), "127.0.0.1");
    // Queues the typing and the click before AskAddress blocks in the dialog, and returns its
    // result with the address it filled in. Selecting everything first makes the typed text
    // replace the old one.
    const auto answer = [&](const QString& typed, QPushButton* TForm9::*button) {
        QTimer::singleShot(0, [&dialog, typed, button] {
            dialog.Edit1->selectAll();
            QTest::keyClicks(dialog.Edit1, typed);
            QTest::mouseClick(dialog.*button, Qt::LeftButton);
        });
        QString address;
        const bool ok = dialog.AskAddress(address);
        return std::make_pair(ok, address);
    };

    // BitBtn1 is Cancel: the result is false, but the typed address is still handed back and stays
    // in the field for the next time.
    EXPECT_EQ(answer("[::1]:46602", &TForm9::BitBtn1), std::make_pair(false, QString("[::1]:46602")));
    EXPECT_EQ(dialog.Edit1->text(), "[::1]:46602");
    EXPECT_EQ(answer("tessel.local", &TForm9::BitBtn2), std::make_pair(true, QString("tessel.local")));

    // Enter confirms what the field holds.
    QTimer::singleShot(0, [&] { QTest::keyClick(dialog.Edit1, Qt::Key_Return); });
    QString address;
    EXPECT_TRUE(dialog.AskAddress(address));
    EXPECT_EQ(address, "tessel.local");
}

TEST(AddressDialog, ConnectsOverTcpToTheAddressTyped)
{
    TScratchFolder device;
    TSimOptions options;
    options.root = device / "";
    TDeviceSim sim(options);
    int port = 0;
    try {
        // Uses TDeviceSim directly because TSimulatedDevice listens on 127.0.0.1. The port is
        // chosen at run time, and a machine that cannot listen on ::1 skips the test instead of
        // failing it.
        port = sim.StartTcp("::1");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    TForm4 log;
    TQtHost host(log);
    TForm9 dialog;
    TXModemServer server(host);
    QTimer::singleShot(0, [&] {
        // The brackets separate the colons of the IPv6 address from the one before the port.
        dialog.Edit1->setText(QString("[::1]:%1").arg(port));
        QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    });
    QString address;
    ASSERT_TRUE(dialog.AskAddress(address));
    server.Open("TCP/IP", address.toStdString());
    EXPECT_TRUE(server.IsConnected());
    server.Open("");
}

} // namespace
