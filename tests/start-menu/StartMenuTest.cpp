#include "start-menu/Installer.h"
#include "start-menu/Pictures.h"
#include "start-menu/Splash.h"
#include "start-menu/StartApplication.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

using namespace StartMenu;

namespace {

// Runs the event loop until the condition holds; false if it never does.
bool WaitFor(const std::function<bool()>& condition)
{
    // The 30 seconds bound only a failing test. The condition is checked before the first wait, so
    // one that already holds returns at once.
    const QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Timers and queued events of this thread are handled only here. processEvents can return
        // at once when nothing is pending, so the sleep below keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The menu's control with this accessible name, as assistive technology finds it.
QAccessibleInterface* Control(QWidget& window, const QString& name)
{
    // Only direct children of the window are searched; a control nested deeper would not be found.
    // Null comes back when the window has no interface or no child has the name.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    for (int i = 0; root && i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (child && child->text(QAccessible::Name) == name)
            return child;
    }
    return nullptr;
}

void Press(QWidget& window, const QString& name)
{
    // A failed ASSERT here leaves only this function; the calling test goes on and fails again at
    // its next wait.
    QAccessibleInterface* control = Control(window, name);
    ASSERT_NE(control, nullptr) << name.toStdString();
    ASSERT_NE(control->actionInterface(), nullptr) << name.toStdString();
    control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// The menu's program folder, a current folder for the menu and a folder
// standing in for PATH, any of which can hold a stand-in installer. A stand-in appends "start <arguments>"
// to its record, waits until the test releases it, then appends "done".
// A case that ends the process runs in a fresh copy of this program, which
// finds the same folders through the environment.
class StartMenuInstaller : public testing::Test {
protected:
    // Names the environment variable that carries the parent's folder to the child process of an
    // exit test.
    static constexpr const char* kSharedRoot = "LINKBENCH_START_MENU_TEST_ROOT";

    void SetUp() override
    {
        // Already set means this is the child of an exit test: it must use the parent's folder, or
        // the parent would look for the record in the wrong place. The child's own temporary
        // folder then stays unused.
        if (qEnvironmentVariableIsSet(kSharedRoot)) {
            root.setPath(qEnvironmentVariable(kSharedRoot));
        } else {
            ASSERT_TRUE(ownRoot.isValid());
            root.setPath(ownRoot.path());
            // Set for the children to inherit; TearDown removes it again.
            qputenv(kSharedRoot, ownRoot.path().toLocal8Bit());
        }
        ASSERT_TRUE(root.mkpath(QStringLiteral("medium")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("bin")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("program")));
        // The current folder and PATH belong to the whole process, so both are kept here for
        // TearDown to put back before the next test.
        previousFolder = QDir::currentPath();
        previousPath = qgetenv("PATH");
        ASSERT_TRUE(QDir::setCurrent(Medium()));
        // PATH holds nothing but the test's own folder, so a "setup" installed on the machine
        // cannot be found by chance.
        qputenv("PATH", Bin().toLocal8Bit());
    }

    void TearDown() override
    {
        Release();
        // Every stand-in started must have finished before its folder goes.
        EXPECT_TRUE(WaitFor([&] { return Lines(u"start").size() == Lines(u"done").size(); }));
        QDir::setCurrent(previousFolder);
        qputenv("PATH", previousPath);
        // Left set, it would make the next test take itself for a child and use a folder that is
        // already deleted.
        qunsetenv(kSharedRoot);
    }

    QString Medium() const { return root.filePath(QStringLiteral("medium")); }
    QString Bin() const { return root.filePath(QStringLiteral("bin")); }
    // Stands in for the folder of the menu's own program.
    QString Program() const { return root.filePath(QStringLiteral("program")); }
    QString Record() const { return root.filePath(QStringLiteral("record")); }

    void WriteStandIn(const QString& folder, const QString& label)
    {
        QFile script(QDir(folder).filePath(QStringLiteral("setup")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script sets its own PATH because the one it inherits has no sleep command. Its 1200
        // rounds of 0.05 seconds, about a minute, make it end even if the test dies without
        // releasing it. The arg call with three values fills them in one pass, so a percent sign
        // in a path is not taken for a placeholder.
        script.write(
            QStringLiteral(
                "#!/bin/bash\n"
                "PATH=/usr/bin:/bin\n"
                // Let go of the test's pipes, so a test waits only for the menu.
                "exec </dev/null >/dev/null 2>&1\n"
                "for fd in /proc/$$/fd/*; do fd=${fd##*/}; [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; done\n"
                "echo \"start %1 $#:$*\" >> '%2'\n"
                "i=0\n"
                "while [ ! -e '%3' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                "echo done >> '%2'\n")
                .arg(label, Record(), root.filePath(QStringLiteral("release")))
                .toUtf8());
        script.close();
        // Without the execute permission the file would not count as an installer.
        ASSERT_TRUE(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }

    void Release() { QFile(root.filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly); }

    QStringList Lines(QStringView kind) const
    {
        QStringList matching;
        for (const QString& line : ReadLines(Record()))
            if (line.startsWith(kind))
                matching << line;
        return matching;
    }

    QTemporaryDir ownRoot;
    QDir root;
    QString previousFolder;
    QByteArray previousPath;
};

} // namespace

TEST(StartMenuWindow, HasNoTitleBarButtonsAndCannotBeResized)
{
    TForm1 form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Orvane Tessel Linkbench 1.1"));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    // Each hint is tested by itself, so a failure names the button that is still there.
    for (Qt::WindowType button : {Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint,
                                  Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
        EXPECT_FALSE(flags & button) << button;

    EXPECT_EQ(form.size(), QSize(545, 386));
    EXPECT_EQ(form.minimumSize(), QSize(545, 386));
    EXPECT_EQ(form.maximumSize(), QSize(545, 386));
    // Equal minimum and maximum sizes must hold against a resize from code as well as one by the
    // user.
    form.resize(800, 600);
    EXPECT_EQ(form.size(), QSize(545, 386));
}

TEST(StartMenuWindow, ButtonsCarryTheirPicturesAndNames)
{
    TForm1 form;
    struct Case {
        QToolButton* button;
        const char* name;
        QPixmap picture;
    };
    const Case cases[] = {
        {form.SpeedButton1, "Install", InstallPicture()},
        {form.SpeedButton2, "Uninstall", UninstallPicture()},
        {form.SpeedButton3, "Exit", ExitPicture()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Qt keeps one accessible interface per object, so equal pointers show that the name
        // belongs to this very button and not just to some control.
        EXPECT_EQ(Control(form, QString::fromLatin1(c.name)),
                  QAccessible::queryAccessibleInterface(c.button));
        EXPECT_EQ(c.button->iconSize(), c.picture.size());
        EXPECT_EQ(c.button->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_NE(c.button->focusPolicy() & Qt::TabFocus, 0) << "reachable from the keyboard";
    }
    EXPECT_EQ(InstallPicture().size(), QSize(100, 67));
    EXPECT_EQ(UninstallPicture().size(), QSize(100, 54));
    EXPECT_EQ(ExitPicture().size(), QSize(100, 54));
    EXPECT_EQ(LogoPicture().size(), QSize(100, 75));
    EXPECT_EQ(DevicePicture().size(), QSize(604, 444));
}

TEST(StartMenuWindow, PicturesAreDrawn)
{
    for (const QPixmap& picture :
         {DevicePicture(), InstallPicture(), UninstallPicture(), ExitPicture(), LogoPicture()}) {
        const QImage image = picture.toImage();
        // Every pixel is compared with the top left one until a difference turns up. An image
        // without pixels leaves this false, so a picture that failed to load is caught too.
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; ++y)
            for (int x = 0; x < image.width() && !varied; ++x)
                varied = image.pixel(x, y) != image.pixel(0, 0);
        EXPECT_TRUE(varied) << "a picture of one colour failed to render";
    }
}

TEST_F(StartMenuInstaller, InstallStartsTheInstallerOncePerClickWithoutWaiting)
{
    WriteStandIn(Medium(), QStringLiteral("medium"));
    TForm1 form;
    form.ProgramFolder = Program();
    form.show();
    Press(form, QStringLiteral("Install"));
    // The start line must be there before the second click, otherwise the test would not show that
    // a running installer leaves the menu usable.
    ASSERT_TRUE(WaitFor([&] { return Lines(u"start").size() == 1; }));
    // The first installer is still running, and a second click starts another.
    Press(form, QStringLiteral("Install"));
    ASSERT_TRUE(WaitFor([&] { return Lines(u"start").size() == 2; }));
    EXPECT_TRUE(Lines(u"done").isEmpty());
    // "0:" with nothing after it means that the installer was given no arguments.
    EXPECT_EQ(Lines(u"start"),
              QStringList({QStringLiteral("start medium 0:"), QStringLiteral("start medium 0:")}));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(StartMenuInstaller, UninstallStartsTheInstallerWithUninst)
{
    WriteStandIn(Medium(), QStringLiteral("medium"));
    TForm1 form;
    form.ProgramFolder = Program();
    form.show();
    Press(form, QStringLiteral("Uninstall"));
    ASSERT_TRUE(WaitFor([&] { return Lines(u"start").size() == 1; }));
    // One argument, "/uninst", is all that tells this start from an installation.
    EXPECT_EQ(Lines(u"start"), QStringList(QStringLiteral("start medium 1:/uninst")));
}

TEST_F(StartMenuInstaller, ProgramFolderThenCurrentFolderThenThePath)
{
    // All three places hold an installer at first. Removing the winner each time shows the next
    // one in the order.
    WriteStandIn(Program(), QStringLiteral("program"));
    WriteStandIn(Medium(), QStringLiteral("medium"));
    WriteStandIn(Bin(), QStringLiteral("path"));
    EXPECT_EQ(FindInstaller(Program()), QDir(Program()).absoluteFilePath(QStringLiteral("setup")));
    QFile::remove(QDir(Program()).filePath(QStringLiteral("setup")));
    EXPECT_EQ(FindInstaller(Program()), QDir(Medium()).absoluteFilePath(QStringLiteral("setup")));

    // Now only the PATH folder has one. This last step goes through the window, and the label
    // "path" in the record shows which script was really run.
    QFile::remove(QDir(Medium()).filePath(QStringLiteral("setup")));
    TForm1 form;
    form.ProgramFolder = Program();
    form.show();
    Press(form, QStringLiteral("Uninstall"));
    ASSERT_TRUE(WaitFor([&] { return Lines(u"start").size() == 1; }));
    EXPECT_EQ(Lines(u"start"), QStringList(QStringLiteral("start path 1:/uninst")));
}

TEST_F(StartMenuInstaller, StartedFromElsewhereTheMenuFindsTheInstallerBesideItself)
{
    WriteStandIn(Program(), QStringLiteral("program"));
    TForm1 form;
    // Checked before the folder is replaced: by default the menu looks beside the running program.
    EXPECT_EQ(form.ProgramFolder, QCoreApplication::applicationDirPath());
    form.ProgramFolder = Program();
    form.show();
    Press(form, QStringLiteral("Install"));
    ASSERT_TRUE(WaitFor([&] { return Lines(u"start").size() == 1; }));
    EXPECT_EQ(Lines(u"start"), QStringList(QStringLiteral("start program 0:")));
}

TEST_F(StartMenuInstaller, NoInstallerOrOneThatCannotStartIsSaid)
{
    // A folder named setup, and a setup that may not be run, are no installers.
    ASSERT_TRUE(QDir(Bin()).mkdir(QStringLiteral("setup")));
    // A new file has no execute permission, so this one has the right name and still must be
    // passed over.
    QFile plain(QDir(Medium()).filePath(QStringLiteral("setup")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_TRUE(FindInstaller(Program()).isEmpty());

    TForm1 form;
    form.ProgramFolder = Program();
    form.show();
    // Kept to check at the end that the messages neither moved nor resized the window.
    const QRect before = form.geometry();
    struct Case {
        const char* button;
        bool startable; // an installer is there but cannot be run
    };
    // The case with a broken installer must be last: it leaves a file in the program folder, after
    // which "not found" could no longer occur.
    for (const Case& c : {Case{"Install", false}, Case{"Uninstall", false}, Case{"Install", true}}) {
        SCOPED_TRACE(c.button);
        if (c.startable) {
            // Executable, but neither a program nor a script.
            QFile broken(QDir(Program()).filePath(QStringLiteral("setup")));
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
            // The literal is split because E is a hexadecimal digit: unsplit, the escape would
            // read on past 7f. One byte and the ten characters after it make the 11.
            broken.write(QByteArray("\x7f"
                                    "ELF broken",
                                    11));
            broken.close();
            ASSERT_TRUE(broken.setPermissions(broken.permissions() | QFile::ExeOwner));
        }
        QString title, text;
        // A modal message box runs its own event loop, possibly inside Press. This timer fires in
        // that loop and closes the box, which would otherwise hold up the test. It is declared
        // after the two strings, so it goes before them.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            // Ticks before the box appears do nothing. The texts are copied before accept, while
            // the box is sure to exist.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                box->accept();
            }
        });
        // Must run before the press, which may not return until the box has been closed.
        answer.start(10);
        Press(form, QString::fromLatin1(c.button));
        ASSERT_TRUE(WaitFor([&] { return !text.isEmpty(); }));
        EXPECT_EQ(title, form.windowTitle());
        if (c.startable) {
            EXPECT_TRUE(text.startsWith(QStringLiteral("The installer %1 could not be started: ")
                                            .arg(QDir(Program()).filePath(QStringLiteral("setup")))))
                << text.toStdString();
        } else {
            EXPECT_TRUE(text.startsWith(QStringLiteral("The installer \"setup\" was not found")));
            EXPECT_TRUE(text.contains(Program()) && text.contains(Medium()) && text.contains("PATH"))
                << text.toStdString();
        }
    }
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.geometry(), before);
    EXPECT_TRUE(Lines(u"start").isEmpty());
}

TEST_F(StartMenuInstaller, ExitEndsWithZeroWhileTheInstallerKeepsRunning)
{
    // The child runs the test from the start, so it writes this script again in the shared folder
    // before it reaches the exit case.
    WriteStandIn(Medium(), QStringLiteral("medium"));
    // The exit status tells what happened: 3 means the installer never started, 4 that the process
    // was still alive 30 seconds after Exit was pressed. Only 0 passes. The wait on a condition
    // that is never true just keeps the event loop running for Exit to act.
    EXPECT_EXIT(
        {
            TForm1 form;
            form.ProgramFolder = Program();
            form.show();
            Press(form, QStringLiteral("Install"));
            if (!WaitFor([&] { return Lines(u"start").size() == 1; }))
                std::_Exit(3);
            Press(form, QStringLiteral("Exit"));
            WaitFor([] { return false; });
            std::_Exit(4);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(Lines(u"start").size(), 1);
    EXPECT_TRUE(Lines(u"done").isEmpty()) << "the installer outlives the menu";
}

TEST_F(StartMenuInstaller, AFailureInTheMessageLoopIsShownThenEndsWithZero)
{
    // Throws from inside event delivery, as a broken handler of the menu would; other event types
    // go to QObject as usual.
    struct Failing : QObject {
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::User)
                throw std::runtime_error("Error (the menu broke)");
            return QObject::event(e);
        }
    };
    // The child's variables are lost when it ends, so the text it saw comes back through this
    // file.
    const QString shown = root.filePath(QStringLiteral("shown"));
    // The event is posted before exec and so is delivered inside the loop, where the application
    // object has to deal with the exception. The result of exec becomes the exit status.
    EXPECT_EXIT(
        {
            Failing failing;
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&] {
                // The text is written and the file closed before accept, because closing the box
                // lets the process end.
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    QFile record(shown);
                    record.open(QIODevice::WriteOnly);
                    record.write(box->text().toUtf8());
                    record.close();
                    box->accept();
                }
            });
            closer.start(20);
            QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
            std::_Exit(QApplication::exec());
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadLines(shown), QStringList(QStringLiteral("Error (the menu broke)")));
}

int main(int argc, char** argv)
{
    // Comes first so that the test library takes its own options out of the arguments before the
    // application gets them.
    testing::InitGoogleTest(&argc, argv);
    // Windows are tested without a display, also when the tests are listed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The menu's own application object, so its failure handling is the one tested.
    TStartApplication application(argc, argv);
    // Exit ends the process: such cases run in a fresh copy of this program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
