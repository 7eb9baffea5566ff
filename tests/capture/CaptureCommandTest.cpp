// The main window's ways into the screen capture window, the About box and
// the Easter egg, driven as a user would against the simulated device.

#include "about/AboutBox.h"
#include "about/EasterEggWindow.h"
#include "about/VersionLabel.h"
#include "about/VersionText.h"
#include "capture/ScreenCaptureWindow.h"
#include "tests/support/SimulatedDevice.h"
#include "sim/ScreenBitmap.h"
#include "tests/support/MainWindow.h"
#include "tests/support/ScratchFolder.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Closes each modal window that asks or tells the user something as it
// shows, remembering its class and title. A transfer's progress dialog is
// left alone: whether it shows at all depends on how fast the copy ends.
class TModalAnswers : public QObject {
public:
    TModalAnswers() { qApp->installEventFilter(this); }
    ~TModalAnswers() override { qApp->removeEventFilter(this); }
    QStringList Seen; // class|title
    // Runs while the window is still open, just before it is accepted, so a test can read what the
    // window shows. When it is left empty, windows are just closed.
    std::function<void(QWidget&)> Inspect;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application and so sees the events of its other objects too; the
        // cast gives null for whatever is not a dialog, which the next line lets pass.
        auto* window = qobject_cast<QDialog*>(watched);
        if (event->type() != QEvent::Show || !window || !window->isModal() || window->inherits("TForm6"))
            return false;
        Seen << QString(window->metaObject()->className()) + "|" + window->windowTitle();
        // The Show event is still being delivered here, so closing is put off to the next turn of
        // the event loop, which the modal window runs itself. With window as the context object
        // the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, window, [this, window] {
            if (Inspect)
                Inspect(*window);
            window->accept();
        });
        return false;
    }
};

class CaptureCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = fs::current_path();
        fs::current_path(cwd_ / ""); // where the picture must not land
        // An unset TMPDIR and an empty one are both kept as an empty string, and TearDown unsets
        // the variable for both.
        previousTemp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", (temp_ / "").c_str(), 1);
        ::setenv("LINKBENCH_PORTS", sim_.Pty().c_str(), 1);
        ::setenv("LINKBENCH_PORTS_ONLY", "1", 1);
        // The window is made after the environment is set, so it meets the simulated port and the
        // scratch temporary folder from its construction on.
        form_ = MakeMainWindow();
        capture_ = form_->findChild<TForm5*>();
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    void TearDown() override
    {
        form_.reset();
        ::unsetenv("LINKBENCH_PORTS");
        ::unsetenv("LINKBENCH_PORTS_ONLY");
        // Leaves the scratch folder before the member cwd_ is destroyed, which happens after
        // TearDown.
        fs::current_path(previous_);
        if (previousTemp_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previousTemp_.c_str(), 1);
    }

    int Captures() const
    {
        // Counts the log entries that are exactly "S", the request for a screen.
        const auto log = sim_.CommandLog();
        return static_cast<int>(std::count(log.begin(), log.end(), "S"));
    }

    fs::path previous_;
    std::string previousTemp_;
    TScratchFolder device_, cwd_, temp_;
    // Declared after device_, whose path it needs, and before form_: members are destroyed in
    // reverse order, so the simulator goes before its folder does.
    TSimulatedDevice sim_{device_ / ""};
    std::unique_ptr<TForm1> form_;
    // A child of form_, which owns it; the pointer is dead once TearDown resets form_.
    TForm5* capture_ = nullptr;

    // The main window's control of that name.
    template <typename T>
    T* Find(const char* name) const
    {
        T* found = form_->findChild<T*>(name);
        EXPECT_TRUE(found) << name;
        return found;
    }
};

} // namespace

TEST_F(CaptureCommand, CtrlSShowsTheFramedScreenAndNewScreenCapturesAgain)
{
    EXPECT_EQ(Find<QToolButton>("ToolButton2")->toolTip(), "Screen capture");
    EXPECT_EQ(Find<QToolButton>("ToolButton2")->accessibleName(), "Screen capture");
    EXPECT_FALSE(Find<QToolButton>("ToolButton2")->icon().isNull());
    EXPECT_TRUE(Find<QMenu>("Tools1")->actions().contains(Find<QAction>("Screencapture1")));
    EXPECT_EQ(Find<QAction>("Screencapture1")->text(), "&Screen capture");

    form_->activateWindow();
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
    // qWaitFor keeps the event loop running while it polls, so the capture that the key started
    // can finish; it gives up after 20 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture_->isVisible(); }, 20000));
    EXPECT_EQ(Captures(), 1);
    // In the private staging folder, under its own name; nothing in the
    // current folder.
    const fs::path staged =
        fs::path(temp_ / "") / ("linkbench-" + std::to_string(::geteuid())) / "Bitmap.bmp";
    EXPECT_TRUE(fs::exists(staged));
    EXPECT_EQ(fs::path(capture_->ScreenFileName().toStdString()), staged);
    EXPECT_FALSE(fs::exists(cwd_ / "Bitmap.bmp"));
    EXPECT_EQ(capture_->Picture().size(), QSize(sim::kScreenWidth + 8, sim::kScreenHeight + 8));
    // The clipboard's PNG is decoded and compared as an image: PNG loses nothing, so it must equal
    // the framed picture.
    EXPECT_EQ(QImage::fromData(QApplication::clipboard()->mimeData()->data("image/png")),
              capture_->Picture());

    // The action and the button below both capture before they return, so the count is read
    // without waiting: 1, then 2, then 3.
    capture_->NewScreen1->trigger();
    EXPECT_EQ(Captures(), 2);
    Find<QToolButton>("ToolButton2")->click();
    EXPECT_EQ(Captures(), 3);
}

TEST_F(CaptureCommand, FailedCaptureLeavesTheWindowUntouched)
{
    form_->ToolButton2Click();
    ASSERT_TRUE(capture_->isVisible());
    capture_->Width1->actions()[5]->trigger();
    const QImage before = capture_->Picture();
    // Hidden first, so that the check after the failed capture can tell whether the failure
    // brought the window up.
    capture_->hide();

    sim_.Faults().sendCancelAt = 1; // the device cancels the picture's first block
    TModalAnswers answers;
    Find<QToolButton>("ToolButton2")->click(); // as the user does: a failure is shown, not thrown
    // The second request did reach the device, so the capture failed in the transfer and not
    // before it.
    EXPECT_EQ(Captures(), 2);
    EXPECT_EQ(answers.Seen.size(), 1) << answers.Seen.join("\n").toStdString();
    EXPECT_FALSE(capture_->isVisible());
    EXPECT_EQ(capture_->Picture(), before);
}

TEST_F(CaptureCommand, HelpAboutShowsTheVersionLine)
{
    ASSERT_TRUE(Find<QMenu>("Help1")->actions().contains(Find<QAction>("About1")));
    EXPECT_EQ(Find<QAction>("About1")->text(), "&About");
    TModalAnswers answers;
    QString version;
    // The version is copied out while the box is open; trigger() returns after answers has closed
    // it.
    answers.Inspect = [&](QWidget& window) {
        if (auto* box = qobject_cast<TForm3*>(&window))
            version = box->VersionLabel1->text();
    };
    Find<QAction>("About1")->trigger();
    EXPECT_EQ(answers.Seen, QStringList{"TForm3|Tessel Linkbench"});
    EXPECT_EQ(version, " " + QString::fromStdString(VersionText()));
}

TEST_F(CaptureCommand, CtrlMInTheFileListOpensTheEasterEgg)
{
    auto* egg = form_->findChild<TForm8*>();
    TModalAnswers answers;
    bool turning = false;
    // Sampled while the window is open; after it has closed, Turning() must be false again.
    answers.Inspect = [&](QWidget&) { turning = egg->Turning(); };
    Find<QTreeView>("ListDetails")->setFocus();
    // The key goes to the file list, which was given the focus, and not to the form as in the
    // Ctrl+S test.
    QTest::keyClick(Find<QTreeView>("ListDetails"), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(answers.Seen, QStringList{"TForm8|Easter Egg"});
    EXPECT_TRUE(turning);
    EXPECT_FALSE(egg->Turning());
}
