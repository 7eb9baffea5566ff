// The main window driven as a user would, on Qt's offscreen platform, against
// the simulated device over its pseudo-terminal (found by "Auto" through
// LINKBENCH_PORTS) and over TCP on 127.0.0.1.

#include "ui/MainWindow.h"

#include "app/FileUriList.h"
#include "app/PrivateStaging.h"
#include "link/XModemServer.h"
#include "platform/SerialPort.h"
#include "platform/Utils.h"
#include "sim/DeviceSim.h"
#include "tests/support/MainWindow.h"
#include "tests/support/SessionRequest.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Pattern.h"
#include "ui/AddressDialog.h"
#include "ui/Application.h"
#include "ui/FileListMimeData.h"
#include "ui/LogWindow.h"
#include "ui/ProgressDialog.h"
#include "ui/PropertiesDialog.h"
#include "ui/QtHost.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QMessageBox>
#include <QMimeData>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <iostream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using TNames = std::vector<std::string>;

// Answers every message box and the address dialog as they show, and
// remembers what the boxes said.
class TDialogAnswers : public QObject {
public:
    // The filter sits on the application object, so it sees dialogs that a test has no pointer to.
    // It is taken off again in the destructor, before the next test's fixture installs its own.
    TDialogAnswers() { qApp->installEventFilter(this); }
    ~TDialogAnswers() override { qApp->removeEventFilter(this); }

    QStringList Seen;                                     // caption|text
    QMessageBox::StandardButton Answer = QMessageBox::Ok; // for a question
    // Used up from the front, one per box. With {Yes, No} the first box gets Yes, the second No,
    // and a third would fall back to Answer.
    QList<QMessageBox::StandardButton> Answers;           // the next boxes' answers, before Answer
    std::function<void(QMessageBox&)> OnBox;              // hears each box as it shows
    QList<QMessageBox::StandardButton> Defaults;          // each box's default button
    QString Address;                                      // for the address dialog
    QString File;                                         // for a file dialog
    QStringList FileDialogs;                              // title|folder it opened in

protected:
    // Works on the Show event and returns false, so the dialog still shows as usual. The answer
    // itself is queued with a zero timer: when a dialog is run with exec(), Show arrives before
    // its event loop starts, and the timer then fires inside that loop and ends it. The dialog is
    // the timer's context, so a dialog destroyed early takes its answer with it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            // A box with an informative text is recorded as caption|text, a line break and then
            // that text. Tests that compare a whole entry depend on this exact form.
            Seen << box->windowTitle() + "|" + box->text() +
                        (box->informativeText().isEmpty() ? QString() : "\n" + box->informativeText());
            // The text and the default button are recorded before OnBox is called, so a handler
            // that looks at Seen.size() already counts the box it was called for.
            Defaults << box->standardButton(box->defaultButton());
            if (OnBox)
                OnBox(*box);
            // button() gives null when the box has no such button; the timer then accepts the box
            // instead, so a plain notice closes even while Answer is set for a question. The
            // queued answer is taken off here even if the box cannot use it.
            QAbstractButton* button = box->button(Answers.isEmpty() ? Answer : Answers.takeFirst());
            QTimer::singleShot(0, box, [box, button] {
                if (button)
                    button->click();
                else
                    box->accept();
            });
        } else if (auto* files = qobject_cast<QFileDialog*>(watched)) {
            // The folder is noted before selectFile, which may move the dialog to the folder of
            // File. What is recorded is therefore where the program opened the dialog.
            FileDialogs << files->windowTitle() + "|" + files->directory().absolutePath();
            files->selectFile(File);
            QTimer::singleShot(0, files, &QDialog::accept);
        } else if (auto* address = qobject_cast<TForm9*>(watched)) {
            address->Edit1->setText(Address);
            QTimer::singleShot(0, address, &QDialog::accept);
        }
        return false;
    }
};

void SetPorts(const std::string& ports)
{
    ::setenv("LINKBENCH_PORTS", ports.c_str(), 1);
    ::setenv("LINKBENCH_PORTS_ONLY", "1", 1);
}

// Lists the direct children only, in the model's order. The node must be valid, since an invalid
// index has no model to ask.
QStringList ChildNames(const QModelIndex& node)
{
    QStringList names;
    for (int i = 0; i < node.model()->rowCount(node); ++i)
        names << node.model()->index(i, 0, node).data().toString();
    return names;
}

// Returns a persistent index, which follows its node while rows are added or removed around it, as
// happens when listings arrive. Without a match it is invalid, which is why tests assert isValid()
// before they go on. The comparison regards case: "Network" does not find "NETWORK".
QPersistentModelIndex ChildNamed(const QModelIndex& node, const QString& name)
{
    for (int i = 0; i < node.model()->rowCount(node); ++i)
        if (const QModelIndex child = node.model()->index(i, 0, node); child.data().toString() == name)
            return child;
    return {};
}

// Gives each test its own device folder, local folder and temporary folder, a simulator serving
// the first, and a main window that the test starts itself. Tests act through the window's named
// controls and then check three places: the commands the simulator received, the files on either
// side, and the messages kept by the dialog answers.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(device_ / "DIR1/SUB");
        fs::create_directory(device_ / "NETWORK");
        fs::create_directory(device_ / "Network");
        // One byte more than 1024, so that the file needs a second block. The faults set at block
        // 2 strike here, while a.txt with its 5 bytes is already through.
        SaveStringToFile(Pattern(1025), device_ / "b.bin");
        SaveStringToFile("hello", device_ / "a.txt");
        SaveStringToFile("", device_ / "c.txt");
        SaveStringToFile("in", device_ / "DIR1/in.txt");
        ::setenv("TMPDIR", (temp_ / "").c_str(), 1);
        // The window is not made here, so a test can still add device files, choose other ports or
        // put a simulator with other options in place. The temporary folder is set by now, which
        // keeps the staged copies inside the scratch folder.
        sim_ = std::make_unique<TSimulatedDevice>(device_ / "");
    }
    void TearDown() override
    {
        // The window goes first, while the simulator and the environment it was started with still
        // exist.
        form_.reset();
        ::unsetenv("TMPDIR");
        ::unsetenv("LINKBENCH_PORTS");
        ::unsetenv("LINKBENCH_PORTS_ONLY");
    }

    // Starts the program's window with "Auto" finding the simulator.
    void Start()
    {
        // Must come before the window is made: the window looks for its port while it starts.
        SetPorts(sim_->Pty());
        StartWindow();
    }
    // Makes and shows the window with whatever ports are set. An assertion that fails in here ends
    // only this helper, not the test that called it.
    void StartWindow()
    {
        form_ = MakeMainWindow();
        form_->show();
        form_->activateWindow();
        // Keyboard tests need the active window, since Qt gives focus and shortcuts only to that
        // one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        // Drops the commands of the start-up connection and first listing, so the next Sent()
        // holds only what the test itself caused.
        Sent();
    }

    // The main window's control of that name.
    template <typename T>
    T* Find(const char* name) const
    {
        // Searches all levels of children and matches the type as well as the object name, so the
        // windows owned by the main window, such as Form2 and Form4, are found the same way. A
        // wrong type counts as not found, and the failure prints the name.
        T* found = form_->findChild<T*>(name);
        EXPECT_TRUE(found) << name;
        return found;
    }
    QTreeView* Tree() const { return Find<QTreeView>("TreeView1"); }
    // The list's rows as its views show them.
    QAbstractItemModel* Items() const { return Find<QTreeView>("ListDetails")->model(); }

    // The commands the device was sent since the last call (see CommandsSince).
    TNames Sent(std::size_t count = 0) { return sim_->Sent(count); }

    QPersistentModelIndex Root() const { return Tree()->model()->index(0, 0); }
    // The row in the order shown now, so it has to be asked again after a sort or a refresh. A
    // caption that is not listed gives -1, for which the model has no valid index.
    int Row(const QString& caption) const { return static_cast<int>(form_->ListCaptions().indexOf(caption)); }
    // Replaces the selection by the named rows and gives the list the focus; an empty list just
    // clears it. The selection model is used directly, which leaves the current item where it was,
    // so tests of F2 or of the popup set the current index themselves.
    void Select(std::initializer_list<const char*> captions)
    {
        Find<QTreeView>("ListDetails")->clearSelection();
        Find<QTreeView>("ListDetails")->setFocus();
        for (const char* caption : captions)
            Find<QTreeView>("ListDetails")
                ->selectionModel()
                ->select(Items()->index(Row(caption), 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Sets the focus first, since several keys mean something else, or nothing, when the tree has
    // it: Del deletes only from the list, for example.
    void KeyInList(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Find<QTreeView>("ListDetails")->setFocus();
        QTest::keyClick(Find<QTreeView>("ListDetails"), key, modifiers);
    }
    // Waits for the deferred refresh to have run.
    void WaitForRefresh()
    {
        // Returns as soon as no refresh is pending, so it also passes at once when none was
        // started. Tests that care check RefreshPending() before they call it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->RefreshPending(); }, 10000));
    }
    QString Status() const { return Find<QLabel>("StatusText")->text(); }
    // Puts "one.txt" and "two bin" (2000 bytes) of the local folder on the
    // clipboard, as a file manager's Copy does.
    void CopyTwoLocalFiles()
    {
        SaveStringToFile("one", local_ / "one.txt");
        SaveStringToFile(Pattern(2000), local_ / "two bin");
        // Made with new and not deleted here, because the clipboard takes ownership in
        // setMimeData.
        auto* data = new QMimeData;
        data->setData(kUriListMime,
                      QByteArray::fromStdString(UriListText({local_ / "one.txt", local_ / "two bin"})));
        QGuiApplication::clipboard()->setMimeData(data);
    }
    // Built from the effective user id: for id 1000 it is linkbench-1000 below the temporary
    // folder set in SetUp. It only gives the path and does not create the folder.
    std::string StagingFolder() { return temp_ / ("linkbench-" + std::to_string(::geteuid())); }

    // Members are destroyed from the last to the first: the window, the dialog answers, the
    // simulator and only then the folders. The window may still show a box or talk to the device
    // as it goes, so this order matters.
    TScratchFolder device_, local_, temp_;
    std::unique_ptr<TSimulatedDevice> sim_;
    TDialogAnswers answers_;
    std::unique_ptr<TForm1> form_;
};

TEST_F(MainWindowTest, StartsWithAutoAndShowsTheRootInTheDevicesOrder)
{
    const std::string pty = sim_->Pty();
    SetPorts(pty);
    StartWindow();
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
    QStringList ports;
    for (int i = 0; i < Find<QComboBox>("ComboBox1")->count(); ++i)
        ports << Find<QComboBox>("ComboBox1")->itemText(i);
    EXPECT_EQ(ports, (QStringList{"Auto", QString::fromStdString(pty), "TCP/IP", "disconnect"}));
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), "Auto");

    EXPECT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "b.bin", "c.txt"}));
    // Column 1 holds the size as a plain byte count, without a unit.
    EXPECT_EQ(Items()->index(Row("b.bin"), 1).data().toString(), "1025");
    EXPECT_EQ(Items()->headerData(0, Qt::Horizontal).toString(), "Files");
    EXPECT_EQ(Items()->headerData(1, Qt::Horizontal).toString(), "Size");
    EXPECT_EQ(Root().data().toString(), "Orvane Tessel");
    // The device's own "NETWORK" is hidden; the user's "Network" is not.
    EXPECT_EQ(ChildNames(Root()), (QStringList{"DIR1", "Network"}));
    EXPECT_EQ(Status(), "Tessel 1.0 sim on " + QString::fromStdString(pty));
    EXPECT_TRUE(Find<QStackedWidget>("ListView1")->isEnabled());
    EXPECT_TRUE(Tree()->isEnabled());
    EXPECT_FALSE(Find<QLabel>("Panel1")->isVisible());
}

TEST_F(MainWindowTest, WithNoDeviceTheErrorIsShownAndTheListAndTreeAreDisabled)
{
    // An empty list together with the "only" variable leaves "Auto" no port to try, whatever the
    // machine running the test has plugged in.
    SetPorts("");
    StartWindow();
    EXPECT_EQ(answers_.Seen, QStringList{"Orvane Tessel Linkbench|Error (No device detected: no serial port "
                                         "found. Is the cable (or its USB adapter) plugged in?)"});
    EXPECT_FALSE(Find<QStackedWidget>("ListView1")->isEnabled());
    EXPECT_FALSE(Tree()->isEnabled());
    for (QAction* item : {Find<QAction>("Delete1"), Find<QAction>("Refresh1"), Find<QAction>("Pastel1"),
                          Find<QAction>("Copy1")})
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
    // The exception among the commands checked here: the upgrade can be chosen although nothing
    // could be listed.
    EXPECT_TRUE(Find<QAction>("Upgradecalculator1")->isEnabled());
    EXPECT_TRUE(form_->ListCaptions().isEmpty());
    EXPECT_EQ(Tree()->model()->rowCount(Root()), 0);
    EXPECT_TRUE(form_->isVisible());
}

TEST_F(MainWindowTest, TheStartUpErrorSaysWhyThePortCouldNotBeUsed)
{
    const std::string pty = sim_->Pty();
    // Kept in a local until the test ends, since the port would be free again as soon as this
    // object went. Both attempts below must find it taken.
    const auto holder = TSerialPort::Open(pty); // another program holds the device's port
    ASSERT_TRUE(holder);
    SetPorts(pty);
    StartWindow();
    const QString busy = QString::fromStdString(pty) + ": the port is in use by another program";
    const QString hint = "Close the other program that holds it (another Linkbench window or linkbench run)";
    EXPECT_EQ(answers_.Seen,
              QStringList{"Orvane Tessel Linkbench|Error (No device detected (" + busy + "). " + hint + ")"});
    EXPECT_FALSE(Find<QStackedWidget>("ListView1")->isEnabled());

    // Chosen by name, the port gets the same reason, not a bare "unable to open".
    answers_.Seen.clear();
    // setCurrentText changes the box but does not emit activated, which Qt keeps for a choice by
    // the user. The next line emits it by hand, and that is what opens the port.
    Find<QComboBox>("ComboBox1")->setCurrentText(QString::fromStdString(pty));
    emit Find<QComboBox>("ComboBox1")->activated(Find<QComboBox>("ComboBox1")->currentIndex());
    EXPECT_EQ(answers_.Seen,
              QStringList{"Orvane Tessel Linkbench|Error (Cannot open " + busy + ". " + hint + ")"});
    EXPECT_FALSE(Find<QStackedWidget>("ListView1")->isEnabled());
}

TEST_F(MainWindowTest, OffersThePortsSortedWithoutRegardToCase)
{
    // Three paths joined by colons. Compared as text without case, "com1" comes first, then
    // "COM10" before "COM2", because the character 1 sorts before 2. With regard to case, "com1"
    // would come last.
    SetPorts(temp_ / "COM2:" + temp_ / "com1:" + temp_ / "COM10");
    StartWindow();
    QStringList ports;
    // Cuts off the scratch folder, whose path changes with each run, and leaves the bare port
    // names to compare.
    for (int i = 0; i < Find<QComboBox>("ComboBox1")->count(); ++i)
        ports << Find<QComboBox>("ComboBox1")->itemText(i).remove(QString::fromStdString(temp_ / ""));
    EXPECT_EQ(ports, (QStringList{"Auto", "com1", "COM10", "COM2", "TCP/IP", "disconnect"}));
}

TEST_F(MainWindowTest, TheTreeGrowsAsDirectoriesAreVisitedAndAKeptListingNeedsNoTraffic)
{
    Start();
    const QPersistentModelIndex dir = ChildNamed(Root(), "DIR1");
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(Tree()->model()->rowCount(dir), 0);
    // Making a node current is what shows its folder. The first visit costs two commands, the
    // change of directory and the listing, and that listing also supplies the node's children.
    Tree()->setCurrentIndex(dir);
    EXPECT_EQ(Sent(), (TNames{"C \\DIR1\\", "L"}));
    EXPECT_EQ(ChildNames(dir), QStringList{"SUB"});
    EXPECT_EQ(form_->ListCaptions(), QStringList{"in.txt"});

    // Added behind the program's back: as long as the kept listing is used, new.txt must not
    // appear, and no command may be sent. F5 below then has something new to find.
    SaveStringToFile("new", device_ / "DIR1/new.txt");
    Tree()->setCurrentIndex(Root());
    Tree()->setCurrentIndex(dir);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(form_->ListCaptions(), QStringList{"in.txt"});

    // F5 fetches it again and rebuilds its nodes without doubling any.
    QTest::keyClick(form_.get(), Qt::Key_F5);
    EXPECT_EQ(Sent(), (TNames{"C \\DIR1\\", "L"}));
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"in.txt", "new.txt"}));
    EXPECT_EQ(ChildNames(dir), QStringList{"SUB"});
    EXPECT_EQ(ChildNames(Root()), (QStringList{"DIR1", "Network"}));
    // The persistent index still names the same node, so the refresh renewed what lies under DIR1
    // and did not replace DIR1 itself.
    EXPECT_EQ(Tree()->currentIndex(), dir);
}

TEST_F(MainWindowTest, AFolderOpenedInTheTreeListsItsFoldersWithoutShowingIt)
{
    Start();
    const QPersistentModelIndex dir = ChildNamed(Root(), "DIR1");
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(Tree()->model()->hasChildren(dir)); // it may hold folders: not listed yet
    Tree()->expand(dir);
    // The listing is awaited, not expected at once, since it may come only when the event loop
    // runs again after expand().
    EXPECT_TRUE(QTest::qWaitFor([&] { return Tree()->model()->rowCount(dir) > 0; }, 10000));
    EXPECT_EQ(Sent(), (TNames{"C \\DIR1\\", "L"}));
    EXPECT_EQ(ChildNames(dir), QStringList{"SUB"});
    // Opening a node neither makes it current nor touches the list, which still shows the root's
    // three files.
    EXPECT_EQ(Tree()->currentIndex(), Root());
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "b.bin", "c.txt"}));

    // Shown afterwards, it needs no traffic; a folder with no folders in it
    // can no longer be opened.
    Tree()->setCurrentIndex(dir);
    EXPECT_EQ(form_->ListCaptions(), QStringList{"in.txt"});
    const QPersistentModelIndex sub = ChildNamed(dir, "SUB");
    Tree()->setCurrentIndex(sub);
    // Before its listing a folder counts as having children, so that it can be opened at all. The
    // listing of SUB held no folders, which settles it.
    EXPECT_FALSE(Tree()->model()->hasChildren(sub));
    EXPECT_EQ(Sent(), (TNames{"C \\DIR1\\SUB\\", "L"}));
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
}

TEST_F(MainWindowTest, DisconnectClosesTheLinkAndDisablesTheFourItems)
{
    Start();
    // "disconnect" is an entry of the port box like the others and takes effect through the same
    // activated signal.
    Find<QComboBox>("ComboBox1")->setCurrentText("disconnect");
    emit Find<QComboBox>("ComboBox1")->activated(Find<QComboBox>("ComboBox1")->currentIndex());
    EXPECT_FALSE(form_->Session().Connected());
    EXPECT_FALSE(Find<QStackedWidget>("ListView1")->isEnabled());
    EXPECT_FALSE(Tree()->isEnabled());
    for (QAction* item : {Find<QAction>("Delete1"), Find<QAction>("Refresh1"), Find<QAction>("Pastel1"),
                          Find<QAction>("Copy1")})
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();

    // Reconnect opens the chosen port again: still "disconnect".
    Find<QToolButton>("ToolButton4")->click();
    EXPECT_FALSE(Find<QStackedWidget>("ListView1")->isEnabled());
    // Only the text changes here, without the activated signal, so nothing is opened until
    // Reconnect is clicked. That shows the button reads the box's present choice.
    Find<QComboBox>("ComboBox1")->setCurrentText("Auto");
    Find<QToolButton>("ToolButton4")->click();
    EXPECT_TRUE(Find<QStackedWidget>("ListView1")->isEnabled());
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "b.bin", "c.txt"}));
}

// Whether another program holds the serial port's lock.
bool PortHeld(const std::string& port)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling one, and O_NONBLOCK
    // keeps open() from waiting for a carrier. A port that cannot be opened, for instance because
    // it is gone, counts as not held.
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    // LOCK_NB makes flock fail at once when another open file has the lock. If it succeeds, the
    // port was free, and the close below gives the lock back before anyone else can miss it for
    // long.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// "Open in File Manager" lets go of the line, mounts the device under the
// runtime folder with linkbench mount and shows the folder.
TEST_F(MainWindowTest, OpenInFileManagerMountsTheDeviceUnderTheRuntimeFolder)
{
    // Mounting needs the device node and the helper program; a machine without either skips the
    // test, before any environment variable is changed.
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || std::system("command -v fusermount3 >/dev/null") != 0)
        GTEST_SKIP() << "no /dev/fuse or fusermount3 here, so nothing can be mounted";
    // Copied before PATH changes, so it can be put back at the end. The folder of the built
    // program goes in front, which makes a command looked up by name find that build first.
    const std::string path = ::getenv("PATH");
    ::setenv("PATH", (fs::path(LINKBENCH_BINARY).parent_path().string() + ":" + path).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (temp_ / "run").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (temp_ / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
    const std::string pty = sim_->Pty();
    SetPorts(pty);
    StartWindow();
    EXPECT_EQ(Find<QAction>("OpenInFileManager1")->shortcut(), QKeySequence("Ctrl+Shift+O"));
    Find<QAction>("OpenInFileManager1")->trigger();
    // The mount point is named after the last part of the port's path: for /dev/pts/5 it is
    // run/linkbench/5 below the temporary folder.
    const std::string mounted = temp_ / ("run/linkbench/" + fs::path(pty).filename().string());
    // Where no file manager opens, the folder's path is said.
    EXPECT_TRUE(answers_.Seen.isEmpty() ||
                answers_.Seen == QStringList{"Orvane Tessel Linkbench|No file manager could be opened. The "
                                             "device's files are mounted on:\n" +
                                             QString::fromStdString(mounted)})
        << answers_.Seen.join("\n").toStdString();
    EXPECT_EQ(Find<TForm4>("Form4")
                  ->Lines()
                  .filter(QString::fromStdString("Mounted the device on " + mounted))
                  .size(),
              1);
    EXPECT_FALSE(form_->Session().Connected()) << "the mount has the line";
    // Read through the mounted folder, so the five bytes come from the device and not from the
    // scratch folder directly.
    EXPECT_EQ(LoadFileToString(mounted + "/a.txt"), "hello");
    // Unmounting has to come before the wait below, since the mount keeps the port's lock for as
    // long as it runs.
    EXPECT_EQ(std::system(("fusermount3 -u " + mounted).c_str()), 0);
    // The mount lets go of the port as it ends, a moment after the unmount.
    for (int waited = 0; PortHeld(pty) && waited < 10000; waited += 50)
        QTest::qWait(50);
    // Reconnect goes back to the choice made before the mount.
    answers_.Seen.clear();
    Find<QToolButton>("ToolButton4")->click();
    // The mount had taken the line, yet the choice is "Auto" and not "disconnect", so one click is
    // enough to be connected again.
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), "Auto");
    EXPECT_TRUE(form_->Session().Connected()) << answers_.Seen.join("\n").toStdString();
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(MainWindowTest, CopyStagesTheFilesPrivatelyAndOffersThemAsFileManagersExpect)
{
    Start();
    QGuiApplication::clipboard()->setText("before");
    // Selected in reverse, yet fetched as a.txt and then c.txt: the order on the list decides, not
    // the order of selection. The empty c.txt is fetched like any other file.
    Select({"c.txt", "a.txt"});
    KeyInList(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Sent(), (TNames{"C \\", "G a.txt", "G c.txt"}));

    const std::string folder = StagingFolder();
    EXPECT_EQ(LoadFileToString(folder + "/a.txt"), "hello");
    EXPECT_EQ(LoadFileToString(folder + "/c.txt"), "");
    // Read, write and search for the owner and nothing for others, which keeps the staged copies
    // from other users of a shared temporary folder.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    const TNames staged = {folder + "/a.txt", folder + "/c.txt"};
    EXPECT_EQ(data->data(kUriListMime).toStdString(), UriListText(staged));
    EXPECT_EQ(data->data(kGnomeCopiedFilesMime).toStdString(), GnomeCopiedFilesText(staged));
    // KDE reads "0" as a copy; "1" would make the paste a move and remove the staged files.
    EXPECT_EQ(data->data(kKdeCutSelectionMime), "0");
    EXPECT_EQ(data->urls().size(), 2);
    // Copying out changes nothing on the device, so no new listing is due.
    EXPECT_FALSE(form_->RefreshPending());
    // The copies stay for the file manager.
    form_.reset();
    EXPECT_TRUE(fs::exists(folder + "/a.txt"));
}

TEST_F(MainWindowTest, ACopyThatBreaksOffSaysWhyAndTheClipboardOffersOnlyWhatArrived)
{
    Start();
    QGuiApplication::clipboard()->setText("before");
    // Used only for its effect: the staging folder exists afterwards, so an older b.bin can be
    // laid there before the copy. The object itself is not kept.
    TPrivateStaging(temp_ / "");
    SaveStringToFile("older", StagingFolder() + "/b.bin");
    sim_->Faults().sendCancelAt = 2; // b.bin's second block
    Select({"a.txt", "b.bin", "c.txt"});
    KeyInList(Qt::Key_C, Qt::ControlModifier);
    // c.txt is not fetched.
    EXPECT_EQ(Sent(),
              (TNames{"C \\", "G a.txt", "G b.bin", "transfer failed: cancelled by the device at block 2"}));
    EXPECT_EQ(answers_.Seen.join("\n").toStdString(), "Orvane Tessel Linkbench|\\b.bin: Device aborted\n"
                                                      "1 of 3 files was copied before it.");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(kUriListMime).toStdString(), UriListText({StagingFolder() + "/a.txt"}));
    // Lists the whole staging folder, so anything the broken transfer had left under another name
    // would show here. The older b.bin must also still have its old contents.
    TNames staged;
    for (const auto& file : fs::directory_iterator(StagingFolder()))
        staged.push_back(file.path().filename());
    std::sort(staged.begin(), staged.end());
    EXPECT_EQ(staged, (TNames{"a.txt", "b.bin"}));
    EXPECT_EQ(LoadFileToString(StagingFolder() + "/b.bin"), "older");
    EXPECT_FALSE(Status().startsWith("Copying")) << Status().toStdString();

    // When nothing arrived the clipboard offers nothing.
    answers_.Seen.clear();
    // Set anew for the second copy. This time b.bin is the only file chosen, so nothing has
    // arrived when the transfer breaks off.
    sim_->Faults().sendCancelAt = 2;
    Select({"b.bin"});
    Find<QAction>("Copy1")->trigger();
    EXPECT_EQ(answers_.Seen.size(), 1) << answers_.Seen.join("\n").toStdString();
    const QMimeData* after = QGuiApplication::clipboard()->mimeData();
    // Either outcome will do, no data at all or data without a list of files; what must not remain
    // is the list offered by the copy before.
    EXPECT_TRUE(!after || !after->hasFormat(kUriListMime));
}

TEST_F(MainWindowTest, APasteOrADropThatBreaksOffNamesTheFileAndWhatWentBeforeIt)
{
    Start();
    CopyTwoLocalFiles();
    // One.txt has 3 bytes and fits one block, so block 2 is first reached in "two bin" with its
    // 2000 bytes. That is why one file counts as sent.
    sim_->Faults().receiveCancelAt = 2; // the second file's second block
    KeyInList(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(answers_.Seen.size(), 1);
    EXPECT_TRUE(answers_.Seen[0].startsWith("Orvane Tessel Linkbench|\\two bin: "))
        << answers_.Seen[0].toStdString();
    EXPECT_TRUE(answers_.Seen[0].endsWith("\n1 of 2 files was sent before it."))
        << answers_.Seen[0].toStdString();
    // A paste that broke off starts no refresh, although its first file did arrive.
    EXPECT_FALSE(form_->RefreshPending());
    EXPECT_FALSE(Status().startsWith("Copying")) << Status().toStdString();

    // A device that goes away halfway through a drop: the same one message.
    answers_.Seen.clear();
    sim_->Faults().receiveSilentAt = 2;
    // Guarded gives back something to call, hence the second pair of parentheses; without them
    // nothing would be sent.
    Guarded([&] { form_->DropFiles({local_ / "one.txt", local_ / "two bin"}); })();
    ASSERT_EQ(answers_.Seen.size(), 1);
    EXPECT_TRUE(answers_.Seen[0].startsWith("Orvane Tessel Linkbench|\\two bin: "))
        << answers_.Seen[0].toStdString();
    EXPECT_TRUE(answers_.Seen[0].endsWith("\n1 of 2 files was sent before it."))
        << answers_.Seen[0].toStdString();
    EXPECT_FALSE(form_->RefreshPending());
}

TEST_F(MainWindowTest, ACancelShowsNothingAndAFailedCaptureSaysWhy)
{
    Start();
    // The device stalls in b.bin; the user cancels the copy.
    sim_->Faults().sendSilentAt = 2;
    // The copy does not return before it is over, so the cancel has to come from a timer that the
    // progress dialog serves meanwhile. It presses the button every 20 ms while the dialog is
    // visible, which spares the test from knowing when the stall begins.
    QTimer cancel;
    cancel.setInterval(20);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        for (auto* dialog : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<TForm6*>(dialog); progress && progress->isVisible())
                progress->BitBtn1->click();
    });
    cancel.start();
    Select({"b.bin"});
    Find<QAction>("Copy1")->trigger();
    cancel.stop();
    // Gives a message that is only queued time to show before the test concludes that there was
    // none.
    QTest::qWait(50);
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
    EXPECT_FALSE(Status().startsWith("Copying")) << Status().toStdString();

    // A screen that does not arrive is not shown, and the window says why.
    Sent();
    // Block 1 fails, so not a single part of the screen arrives.
    sim_->Faults().sendCancelAt = 1;
    Find<QToolButton>("ToolButton2")->click();
    ASSERT_EQ(answers_.Seen.size(), 1);
    EXPECT_EQ(answers_.Seen[0].toStdString(), "Orvane Tessel Linkbench|Error (Device aborted)");
}

// Counts how often a widget is shown and hidden.
class TShowCount : public QObject {
public:
    // Watches one widget without taking ownership of it. Qt drops the filter by itself when this
    // object is destroyed.
    explicit TShowCount(QWidget& widget) { widget.installEventFilter(this); }
    int Shown = 0;
    int Hidden = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Adds 1 when the comparison holds and 0 otherwise. The event is passed on in either case,
        // so counting does not change what the widget does.
        Shown += event->type() == QEvent::Show;
        Hidden += event->type() == QEvent::Hide;
        return false;
    }
};

TEST_F(MainWindowTest, ManyFilesCopiedOutAreOneJobInOneDialogThatOneCancelStops)
{
    constexpr int kFiles = 8;
    QStringList names;
    for (int i = 1; i <= kFiles; ++i) {
        names << QString("f%1.bin").arg(i);
        // Eight files of 3000 bytes make 24000 bytes, and 24000 / 1024 is 23.4, the total the
        // dialog has to name below.
        SaveStringToFile(Pattern(3000), device_ / names.back().toStdString());
    }
    Start();
    TForm6& dialog = form_->Host().ProgressDialog();
    const TShowCount count(dialog);
    QStringList jobTexts;
    bool hiddenDuringJob = false;
    // Looks at the dialog each time it reports. It notes whether the dialog was ever hidden in the
    // middle of a job that had not been cancelled, which is how a dialog per file would give
    // itself away, and collects each distinct label once. The connection stays in force for the
    // second batch too.
    QObject::connect(&dialog, &TForm6::Reported, [&](int) {
        hiddenDuringJob |= !dialog.isVisible() && dialog.InJob() && !dialog.JobCancelled();
        if (!jobTexts.contains(dialog.JobLabel->text()))
            jobTexts << dialog.JobLabel->text();
    });
    // Selects f1.bin to f8.bin and leaves the fixture's own three files out, so the counts below
    // are exactly eight.
    const auto selectAll = [&] {
        Find<QTreeView>("ListDetails")->clearSelection();
        for (const QString& name : names)
            Find<QTreeView>("ListDetails")
                ->selectionModel()
                ->select(Items()->index(Row(name), 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };

    // A whole batch: the dialog shows once, says which way, which file of how
    // many and the batch's bytes, and goes once.
    selectAll();
    Find<QAction>("Copy1")->trigger();
    // Counted by events and not by looking at the end state: eight dialogs in a row would also
    // leave the last one hidden, but would count eight.
    EXPECT_EQ(count.Shown, 1);
    EXPECT_EQ(count.Hidden, 1);
    EXPECT_FALSE(hiddenDuringJob);
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
    for (int i = 1; i <= kFiles; ++i)
        EXPECT_TRUE(jobTexts.filter(QString("From the device\nFile %1 of %2\n").arg(i).arg(kFiles)).size() >
                    0)
            << i << ": " << jobTexts.join(" | ").toStdString();
    EXPECT_TRUE(jobTexts.filter("of 23.4 KiB").size() > 0) << jobTexts.join(" | ").toStdString();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls().size(), kFiles);

    // Cancel while the third file comes: it is not kept, the rest are not
    // asked for, and the window says how many arrived.
    for (const auto& file : fs::directory_iterator(StagingFolder()))
        fs::remove(file.path());
    Sent();
    std::chrono::steady_clock::time_point cancelled;
    // The click happens inside the report, at the first progress seen while the label names file
    // 3. It is disconnected after the copy, since the lambda refers to variables of this test.
    const auto connection = QObject::connect(&dialog, &TForm6::Reported, [&](int kind) {
        if (kind == static_cast<int>(TReportKind::Progress) && dialog.isVisible() &&
            dialog.JobLabel->text().contains(QString("File 3 of %1").arg(kFiles))) {
            cancelled = std::chrono::steady_clock::now();
            dialog.BitBtn1->click();
        }
    });
    selectAll();
    Find<QAction>("Copy1")->trigger();
    // If the cancel never happened, the time point would still be the clock's start; on Linux that
    // is the time since boot, far beyond the limit below, so the test fails and does not pass by
    // accident.
    const auto stopMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelled)
            .count();
    QObject::disconnect(connection);
    std::cout << "[ figures  ] cancel to the batch's end: " << stopMs << " ms\n";
    EXPECT_LT(stopMs, 5000);
    EXPECT_EQ(count.Shown, 2);
    EXPECT_EQ(count.Hidden, 2);
    EXPECT_FALSE(dialog.isVisible());
    // Three fetches are expected: two complete ones and the third, which was under way when the
    // cancel came. Files 4 to 8 must not appear.
    TNames fetched;
    for (const std::string& command : Sent())
        if (command.starts_with("G "))
            fetched.push_back(command);
    EXPECT_EQ(fetched.size(), 3u) << ::testing::PrintToString(fetched);
    TNames staged;
    // Each file name gets the "G " of its command in front, so the staged files can be compared
    // with the fetch commands as they are.
    for (const auto& file : fs::directory_iterator(StagingFolder()))
        staged.push_back("G " + file.path().filename().string());
    std::sort(staged.begin(), staged.end());
    // Drops the third command, the cancelled one. The minimum keeps resize from padding the list
    // with empty strings when fewer than two arrived.
    fetched.resize(std::min<std::size_t>(fetched.size(), 2));
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(staged, fetched); // the first two, and nothing partial of the third
    EXPECT_EQ(Status().toStdString(), "Cancelled: 2 of 8 files were copied.");
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
    data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // What arrived before the cancel is still offered, as after a copy that broke off by an error.
    EXPECT_EQ(data->urls().size(), 2);
}

TEST_F(MainWindowTest, WhileACommandRunsTheDeviceActionsAreDisabled)
{
    Start();
    // Looked at while the copy runs (its progress dialog serves timers).
    bool seenBusy = false, disabledDuring = true;
    QTimer probe;
    // Short enough to fall into a copy of only 1025 bytes.
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!form_->Busy())
            return;
        seenBusy = true;
        for (QAction* item : {Find<QAction>("Copy1"), Find<QAction>("Refresh1"),
                              Find<QAction>("Upgradecalculator1"), Find<QAction>("Pastel1")})
            disabledDuring = disabledDuring && !item->isEnabled();
        disabledDuring = disabledDuring && !Find<QToolButton>("ToolButton2")->isEnabled();
    });
    probe.start();
    Select({"b.bin"});
    KeyInList(Qt::Key_C, Qt::ControlModifier);
    probe.stop();
    EXPECT_TRUE(seenBusy);
    EXPECT_TRUE(disabledDuring);
    for (QAction* item : {Find<QAction>("Copy1"), Find<QAction>("Refresh1"),
                          Find<QAction>("Upgradecalculator1"), Find<QAction>("Delete1")})
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
}

TEST_F(MainWindowTest, CtrlCWithNothingSelectedSendsOnlyTheChangeOfDirectory)
{
    Start();
    QGuiApplication::clipboard()->setText("before");
    // An empty selection with the focus still on the list, so that the key reaches the copy
    // command.
    Select({});
    KeyInList(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Sent(), TNames{"C \\"});
    // With nothing to offer, the clipboard keeps what the user had there.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(MainWindowTest, PasteSendsTheFilesAndStartsOneDeferredRefresh)
{
    Start();
    CopyTwoLocalFiles();
    KeyInList(Qt::Key_V, Qt::ControlModifier);
    // The put command names the size in bytes after the file name. A space in the name is sent as
    // it is, as in "two bin".
    EXPECT_EQ(Sent(), (TNames{"C \\", "P one.txt 3", "P two bin 2000"}));
    EXPECT_TRUE(form_->RefreshPending());
    WaitForRefresh();
    // One change of directory and one listing for both files, where a refresh per file would have
    // sent the pair twice.
    EXPECT_EQ(Sent(), (TNames{"C \\", "L"}));
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "b.bin", "c.txt", "one.txt", "two bin"}));
    // Compared inside EXPECT_TRUE, so a failure does not print 2000 bytes of binary data.
    EXPECT_TRUE(LoadFileToString(device_ / "two bin") == Pattern(2000));

    // Text that names no files sends nothing.
    QGuiApplication::clipboard()->setText("one.txt");
    KeyInList(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(SentNothing(*sim_, form_->Session()));
    EXPECT_FALSE(form_->RefreshPending());
}

TEST_F(MainWindowTest, DropsOntoTheListSendTheFilesIntoTheShownDirectory)
{
    Start();
    Tree()->setCurrentIndex(ChildNamed(Root(), "DIR1"));
    Sent();
    SaveStringToFile("dropped", local_ / "d.txt");
    QMimeData data;
    // Only the GNOME format is set, without the plain list of addresses, so this format has to be
    // enough for a drop.
    data.setData(kGnomeCopiedFilesMime, QByteArray::fromStdString(GnomeCopiedFilesText({local_ / "d.txt"})));
    // Row and column -1 with no parent is how Qt describes a drop on the view as a whole, not on
    // or between its items.
    ASSERT_TRUE(Items()->canDropMimeData(&data, Qt::CopyAction, -1, -1, {}));
    ASSERT_TRUE(Items()->dropMimeData(&data, Qt::CopyAction, -1, -1, {}));
    // The files go once the drop has ended.
    EXPECT_TRUE(Sent().empty());
    // dropMimeData has returned before anything is sent, so the test runs the event loop until the
    // transfer has led to a refresh.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->RefreshPending(); }, 10000));
    EXPECT_EQ(Sent(2), (TNames{"C \\DIR1\\", "P d.txt 7"}));
    EXPECT_TRUE(form_->RefreshPending());
    WaitForRefresh();
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"d.txt", "in.txt"}));

    // Neither the list's own files nor the tree take drops.
    Select({"in.txt"});
    // The drag's data exists from here until the reset below, and while it does the list refuses
    // drops, even the foreign data offered here. Once it is gone the same data is accepted again.
    std::unique_ptr<QMimeData> own(form_->DragData());
    EXPECT_FALSE(Items()->canDropMimeData(&data, Qt::CopyAction, -1, -1, {}));
    own.reset();
    EXPECT_TRUE(Items()->canDropMimeData(&data, Qt::CopyAction, -1, -1, {}));
    EXPECT_FALSE(Tree()->viewport()->acceptDrops());
}

TEST_F(MainWindowTest, ADragFetchesTheFilesOnlyWhenTheTargetAsksForThem)
{
    Start();
    Select({"b.bin", "a.txt"});
    std::unique_ptr<QMimeData> data(form_->DragData());
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(kUriListMime));
    EXPECT_TRUE(data->hasFormat(kGnomeCopiedFilesMime));
    // Naming the formats costs no traffic; otherwise merely moving the pointer over possible
    // targets would fetch the files.
    EXPECT_TRUE(SentNothing(*sim_, form_->Session()));

    // This first request for the contents runs the whole fetch, and the result covers both
    // formats: the second request below sends nothing.
    const QByteArray uris = data->data(kUriListMime);
    EXPECT_EQ(Sent(), (TNames{"C \\", "G a.txt", "G b.bin"}));
    EXPECT_EQ(uris.toStdString(), UriListText({StagingFolder() + "/a.txt", StagingFolder() + "/b.bin"}));
    EXPECT_TRUE(LoadFileToString(StagingFolder() + "/b.bin") == Pattern(1025));
    data->data(kGnomeCopiedFilesMime);
    EXPECT_TRUE(Sent().empty()); // fetched once

    // A fetch that breaks off hands over what arrived and says why once the
    // drag is over.
    data.reset();
    sim_->Faults().sendCancelAt = 2; // b.bin's second block
    data.reset(form_->DragData());
    EXPECT_EQ(data->data(kUriListMime).toStdString(), UriListText({StagingFolder() + "/a.txt"}));
    // During the drag the failure is only remembered, so the message needs the event loop to come
    // round before it shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers_.Seen.isEmpty(); }, 10000));
    EXPECT_EQ(answers_.Seen.join("\n").toStdString(),
              "Orvane Tessel Linkbench|\\b.bin: Device aborted\n1 of 2 files was copied before it.");
}

TEST_F(MainWindowTest, DeleteGoesInListOrderWithoutAskingAndRefreshesOnce)
{
    Start();
    // Selected in reverse; the delete commands below still follow the list, a.txt before c.txt.
    Select({"c.txt", "a.txt"});
    KeyInList(Qt::Key_Delete);
    EXPECT_EQ(Sent(), (TNames{"C \\", "D a.txt", "D c.txt"}));
    EXPECT_TRUE(answers_.Seen.isEmpty());
    WaitForRefresh();
    EXPECT_EQ(form_->ListCaptions(), QStringList{"b.bin"});
}

TEST_F(MainWindowTest, EditingALabelRenamesTheFile)
{
    Start();
    Select({"a.txt"});
    // F2 edits the current item, and Select() does not set it, so this line is needed beside the
    // selection.
    Find<QTreeView>("ListDetails")->setCurrentIndex(Items()->index(Row("a.txt"), 0));
    KeyInList(Qt::Key_F2);
    // The editor is made by the view and has no name to find it by, but it takes the focus when it
    // opens.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    // Del while editing edits the label.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, "renamed.txt");
    QTest::keyClick(editor, Qt::Key_Return);
    // The rename is sent after the editor has closed, once the event loop runs, so it cannot be
    // checked right after the Return key.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->RefreshPending(); }, 10000));
    // A rename is two commands, the old name and then "r to" with the new one.
    EXPECT_EQ(Sent(), (TNames{"C \\", "r a.txt", "r to renamed.txt"}));
    EXPECT_TRUE(fs::exists(device_ / "renamed.txt"));
    WaitForRefresh();
    EXPECT_EQ(Sent(), (TNames{"C \\", "L"}));
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"b.bin", "c.txt", "renamed.txt"}));

    // A name taken there keeps the old one and sends nothing.
    answers_.Seen.clear();
    // Sets the name through the model, where a finished editor delivers it too, without opening
    // one.
    Items()->setData(Items()->index(Row("c.txt"), 0), "b.bin");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers_.Seen.isEmpty(); }, 10000));
    EXPECT_EQ(answers_.Seen.join("\n").toStdString(),
              "Orvane Tessel Linkbench|Already on the device: \\b.bin.");
    // The list must show the old name again; the rejected one may not stay on screen as if the
    // rename had worked.
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"b.bin", "c.txt", "renamed.txt"}));
    EXPECT_TRUE(Sent().empty());
    answers_.Seen.clear();

    // A name the device cannot take keeps the old one and sends nothing.
    Items()->setData(Items()->index(Row("c.txt"), 0), "a/b");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers_.Seen.isEmpty(); }, 10000));
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"b.bin", "c.txt", "renamed.txt"}));
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(form_->RefreshPending());
}

TEST_F(MainWindowTest, PropertiesShowTheNamesTheSizeAndTheEstimate)
{
    SaveStringToFile(std::string(1024, 'k'), device_ / "k.bin");
    SaveStringToFile(std::string(1000000, 'm'), device_ / "m.bin");
    Start();
    // Up to 1024 the size is shown in bytes, above that in whole KB, cut off and not rounded:
    // 1000000 / 1024 is 976.6 and shows as 976KB. Adding the 5 bytes of a.txt changes nothing. The
    // old estimate never falls below one minute here, not even for the empty c.txt.
    const struct {
        std::initializer_list<const char*> selected;
        QStringList names;
        QString size, time;
    } cases[] = {
        {{"c.txt"}, {"c.txt"}, "0B", "1mn : 0s"},
        {{"k.bin"}, {"k.bin"}, "1024B", "1mn : 0s"},
        {{"b.bin"}, {"b.bin"}, "1KB", "1mn : 0s"},
        {{"m.bin"}, {"m.bin"}, "976KB", "1mn : 26s"},
        {{"m.bin", "a.txt"}, {"a.txt", "m.bin"}, "976KB", "1mn : 26s"},
    };
    for (const auto& c : cases) {
        Select(c.selected);
        QStringList names;
        QString size, time;
        // Queued before the dialog opens, as Property1Click returns only when it is closed. The
        // texts are copied out while it is open and checked afterwards.
        QTimer::singleShot(0, Find<TForm2>("Form2"), [&] {
            for (int i = 0; i < Find<TForm2>("Form2")->ListBox1->count(); ++i)
                names << Find<TForm2>("Form2")->ListBox1->item(i)->text();
            size = Find<TForm2>("Form2")->Size->text();
            time = Find<TForm2>("Form2")->Time->text();
            Find<TForm2>("Form2")->Button1->click();
        });
        form_->Property1Click();
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(time, c.time);
    }
    // Sizes come from the listing already at hand, so the properties of five selections cost no
    // traffic.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MainWindowTest, DoubleClickAndTheUpgradeQuestionAnsweredNoSendNothing)
{
    Start();
    // Row 0 is whatever file is first; the click goes to the viewport, whose coordinates
    // visualRect uses.
    const QRect rect = Find<QTreeView>("ListDetails")->visualRect(Items()->index(0, 0));
    QTest::mouseDClick(Find<QTreeView>("ListDetails")->viewport(), Qt::LeftButton, {}, rect.center());
    answers_.Answer = QMessageBox::No;
    Find<QAction>("Upgradecalculator1")->trigger();
    // Exactly one box in all: the double click showed none, and No ended the upgrade before a file
    // was asked for.
    ASSERT_EQ(answers_.Seen.size(), 1);
    EXPECT_TRUE(answers_.Seen[0].startsWith("Message|You are about to upgrade your device ROM."));
    EXPECT_TRUE(answers_.Seen[0].contains("erased first")) << answers_.Seen[0].toStdString();
    EXPECT_TRUE(answers_.Seen[0].contains("must stay powered")) << answers_.Seen[0].toStdString();
    // Enter answers No.
    EXPECT_EQ(answers_.Defaults, QList<QMessageBox::StandardButton>{QMessageBox::No});
    EXPECT_TRUE(SentNothing(*sim_, form_->Session()));
}

TEST_F(MainWindowTest, AnUpgradeWithABadFileSendsNothingAfterTheQuestion)
{
    Start();
    SaveStringToFile("", local_ / "empty.rmg");
    SaveStringToFile("rom", local_ / "locked.rmg");
    fs::permissions(local_ / "locked.rmg", fs::perms::none);
    // Permissions do not stop root, for whom locked.rmg would be a good file and the upgrade would
    // go on, so that case is left out there.
    const bool root = ::geteuid() == 0; // root reads it all the same
    answers_.Answer = QMessageBox::Yes;
    for (const char* name : {"empty.rmg", "locked.rmg"}) {
        if (root && std::string(name) == "locked.rmg")
            continue;
        answers_.Seen.clear();
        answers_.File = QString::fromStdString(local_ / name);
        Find<QAction>("Upgradecalculator1")->trigger();
        // Two boxes for each file: the question, answered Yes, and then the reason why the file
        // cannot be used. In between the file dialog returns the name set above.
        ASSERT_EQ(answers_.Seen.size(), 2) << name;
        EXPECT_TRUE(answers_.Seen[1].startsWith(
            "Orvane Tessel Linkbench|" +
            QString(name == std::string("empty.rmg") ? "Empty ROM upgrade file: " : "Cannot read ")))
            << answers_.Seen[1].toStdString();
        EXPECT_TRUE(SentNothing(*sim_, form_->Session())) << name;
        EXPECT_TRUE(form_->Session().Connected());
    }
}

TEST_F(MainWindowTest, AnUpgradeThatEndsWellSaysTheDeviceHasRestarted)
{
    const std::string rom = local_ / "system.rmg";
    SaveStringToFile(Pattern(30000), rom);
    TSimOptions options;
    // This simulator starts in upgrade mode and is told which image to expect, so ImageMatches()
    // can compare what was written with the file on disk.
    options.upgradeMode = true;
    options.expectedImage = rom;
    options.imageMode = TImageMode::Compressed;
    options.eraseBlocks = 8;
    // Takes the place of the fixture's simulator. It brings its own terminal, so the port has to
    // be set after this line.
    sim_ = std::make_unique<TSimulatedDevice>(device_ / "", options);
    SetPorts(sim_->Pty());
    QList<QMessageBox::Icon> icons;
    answers_.OnBox = [&](QMessageBox& box) { icons << box.icon(); };
    form_ = MakeMainWindow(); // "Auto" finds the boot loader alone
    form_->show();
    ASSERT_FALSE(answers_.Seen.isEmpty());
    EXPECT_EQ(answers_.Seen[0], "Warning|Warning, Orvane Tessel in Upgrade mode\nPlease Upgrade your system");
    EXPECT_EQ(icons[0], QMessageBox::Warning);
    answers_.OnBox = nullptr;
    answers_.Seen.clear();
    answers_.Answer = QMessageBox::Yes;
    answers_.File = QString::fromStdString(rom);
    Find<QAction>("Upgradecalculator1")->trigger();
    EXPECT_TRUE(sim_->ImageMatches());
    // Three boxes in order: the general question, the question that names the chosen file, and the
    // notice at the end. For the second, 30000 / 1024 gives the 29.3 KiB.
    ASSERT_EQ(answers_.Seen.size(), 3) << answers_.Seen.join("\n").toStdString();
    EXPECT_EQ(answers_.Seen[1],
              "Message|Erase the device's system and write system.rmg (29.3 KiB, 30000 bytes)?");
    EXPECT_EQ(answers_.Seen[2], "Message|Upgrade finished: the device has restarted");
}

TEST_F(MainWindowTest, TheLogAndKeyboardWindowsAndCtrlKAreReachable)
{
    Start();
    Find<QAction>("Log1")->trigger();
    EXPECT_TRUE(Find<TForm4>("Form4")->isVisible());

    QString shown;
    // Opening the keyboard window does not return until it is closed, so the closing is queued
    // first. If no modal window came up, shown stays empty and the comparison below fails.
    QTimer::singleShot(0, form_.get(), [&] {
        if (QWidget* window = QApplication::activeModalWidget()) {
            shown = window->windowTitle();
            window->close();
        }
    });
    Find<QAction>("KeyboardInput1")->trigger();
    EXPECT_EQ(shown, "Keyboard input for Tessel");

    // Ctrl+K stops the device's server, whatever else is held.
    QList<QMessageBox::Icon> icons;
    answers_.OnBox = [&](QMessageBox& box) { icons << box.icon(); };
    KeyInList(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    // The simulator notes the stop in its own time, so it is waited for and not read at once.
    EXPECT_TRUE(sim_->WaitFor([&] { return sim_->Killed(); }, 5000));
    EXPECT_EQ(answers_.Seen, QStringList{"Message|Orvane Tessel Linkbench killed"});
    EXPECT_EQ(icons, QList{QMessageBox::Information});
}

TEST_F(MainWindowTest, ListsAndSendsOverTcp)
{
    // With no serial port the start ends in an error box, which is cleared below, and the window
    // comes up unconnected. Whatever works afterwards goes over TCP.
    SetPorts("");
    // Filled into the address dialog, which opens when "TCP/IP" is chosen.
    answers_.Address = QString::fromStdString(sim_->Tcp());
    StartWindow();
    answers_.Seen.clear();
    Find<QComboBox>("ComboBox1")->setCurrentText("TCP/IP");
    emit Find<QComboBox>("ComboBox1")->activated(Find<QComboBox>("ComboBox1")->currentIndex());
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
    EXPECT_TRUE(Find<QStackedWidget>("ListView1")->isEnabled());
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "b.bin", "c.txt"}));

    SaveStringToFile("tcp", local_ / "t.txt");
    form_->DropFiles({local_ / "t.txt"});
    // The file read back confirms the put: the device acknowledges nothing.
    EXPECT_EQ(Sent(5), (TNames{"C \\", "L", "C \\", "P t.txt 3", "G t.txt"}));
    WaitForRefresh();
    EXPECT_TRUE(form_->ListCaptions().contains("t.txt"));

    // A driver file is confirmed under the name the device stores it by.
    SaveStringToFile("driver", local_ / "shxlcd.dll");
    // The list shows this file as ddi.dll, so a read back under the local name would have found
    // nothing and reported a failure.
    form_->DropFiles({local_ / "shxlcd.dll"});
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
    WaitForRefresh();
    EXPECT_TRUE(form_->ListCaptions().contains("ddi.dll"));

    // A link lost halfway through a copy: one message says so in plain words,
    // then names the file; the status bar no longer shows the version.
    answers_.Seen.clear();
    sim_->Faults().dropAnswerBytes = 1; // a.txt arrives short, and the device hangs up
    Select({"a.txt", "b.bin"});
    Find<QAction>("Copy1")->trigger();
    // The lost link and the broken copy are two pieces of news, yet the user gets a single box
    // that holds both.
    ASSERT_EQ(answers_.Seen.size(), 1);
    EXPECT_TRUE(answers_.Seen[0].startsWith(
        QString(
            "Orvane Tessel Linkbench|The device stopped answering on 127.0.0.1:%1 (cable pulled?)\n\\a.txt")
            .arg(QString::fromStdString(sim_->Tcp()).section(':', -1))))
        << answers_.Seen[0].toStdString();
    EXPECT_TRUE(Status().startsWith("Connection ")) << Status().toStdString();
    EXPECT_TRUE(answers_.Seen[0].endsWith("\n0 of 2 files were copied before it."))
        << answers_.Seen[0].toStdString();
    answers_.Seen.clear();
    Find<QComboBox>("ComboBox1")->setCurrentText("TCP/IP");
    emit Find<QComboBox>("ComboBox1")->activated(Find<QComboBox>("ComboBox1")->currentIndex());

    // The boot loader cannot be reached over TCP/IP: refused before the question.
    Find<QAction>("Upgradecalculator1")->trigger();
    // A single entry, and it is the refusal: the question about erasing was never asked.
    EXPECT_EQ(answers_.Seen,
              QStringList{"Orvane Tessel Linkbench|Error (Upgrade needs a serial connection)"});
}

TEST_F(MainWindowTest, CancelOfAStalledTcpCopyEndsAtOnce)
{
    // The device stops halfway through a copy and says nothing more: the
    // window would wait up to 30 s for it, unless the user cancels.
    SaveStringToFile(Pattern(1024 * 1024, 5), device_ / "big.bin");
    // Past what the two sockets' buffers hold, so the sender is held up too.
    SaveStringToFile(Pattern(32 * 1024 * 1024, 6), local_ / "up.bin");
    SetPorts("");
    answers_.Address = QString::fromStdString(sim_->Tcp());
    StartWindow();
    // Counts the stalls in the simulator's log. The log keeps growing from one case to the next,
    // so each case compares with the count it started from.
    const auto stalled = [this] {
        const auto log = sim_->CommandLog();
        return std::count(log.begin(), log.end(), "copy stalled halfway by fault");
    };
    struct TCase {
        const char* label;
        std::function<void()> command;
    };
    const std::vector<TCase> cases = {
        {"copy",
         [&] {
             Select({"big.bin"});
             Find<QAction>("Copy1")->trigger();
         }},
        {"drop", [&] { form_->DropFiles({local_ / "up.bin"}); }},
    };
    for (const TCase& c : cases) {
        // Each case opens the connection again, since the one before ended with a cancelled copy
        // in mid-transfer.
        Find<QComboBox>("ComboBox1")->setCurrentText("TCP/IP");
        emit Find<QComboBox>("ComboBox1")->activated(Find<QComboBox>("ComboBox1")->currentIndex());
        ASSERT_TRUE(Find<QStackedWidget>("ListView1")->isEnabled()) << c.label;
        answers_.Seen.clear();
        sim_->Faults().stallCopy = 1;
        const auto before = stalled();
        // The empty time point stands for "not pressed yet" and is asserted against below, so a
        // copy that never stalled fails with the device's log and not with a meaningless duration.
        std::chrono::steady_clock::time_point pressed{};
        // The watch goes on firing every 10 ms after the stall is seen; this flag makes sure that
        // only one press is scheduled.
        bool scheduled = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (scheduled || stalled() == before)
                return;
            scheduled = true;
            // The worker waits on the device by now. (The timer is the
            // call's context: it goes with this case.)
            QTimer::singleShot(300, &watch, [&] {
                pressed = std::chrono::steady_clock::now();
                QTest::mouseClick(form_->Host().ProgressDialog().BitBtn1, Qt::LeftButton);
            });
        });
        watch.start(10);
        // Does not return until the transfer has ended. Its progress dialog runs the event loop
        // meanwhile, and that is what lets the watch and the press happen.
        c.command();
        watch.stop();
        ASSERT_NE(pressed, std::chrono::steady_clock::time_point{})
            << c.label << ": the copy did not stall: " << ::testing::PrintToString(sim_->CommandLog())
            << answers_.Seen.join("\n").toStdString();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed)
                .count();
        std::cout << c.label << ": Cancel to the end of the command: " << ms << " ms" << std::endl;
        EXPECT_LT(ms, 5000) << c.label << ": not the 30 s wait for a silent device";
        EXPECT_TRUE(answers_.Seen.isEmpty()) << c.label << ": " << answers_.Seen.join("\n").toStdString();
    }
    // Checked after both cases: neither side may keep half a file, in the staging folder or on the
    // device.
    EXPECT_FALSE(fs::exists(StagingFolder() + "/big.bin")) << "no partial file from the copy";
    EXPECT_FALSE(fs::exists(device_ / "up.bin")) << "nothing stored by the drop";
}

TEST_F(MainWindowTest, EveryControlHasANameAndEveryCommandAKey)
{
    Start();
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->toolTip(), "Select a comm port");
    EXPECT_EQ(Find<QToolButton>("ToolButton4")->accessibleName(), "Reconnect");
    EXPECT_EQ(Find<QToolButton>("ToolButton4")->toolTip(), "Reconnect");
    // The casts give the entries one common type, which a list in braces needs, as the controls
    // are of different classes.
    for (QWidget* control :
         {static_cast<QWidget*>(Tree()), static_cast<QWidget*>(Find<QTreeView>("ListDetails")),
          static_cast<QWidget*>(Find<QListView>("ListIcons")),
          static_cast<QWidget*>(Find<QToolBar>("ToolBar2")),
          static_cast<QWidget*>(Find<TForm2>("Form2")->ListBox1)})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    EXPECT_EQ(Find<QLabel>("Panel1")->text(), "Please wait while connecting");
    // Each menu command has a mnemonic or a shortcut.
    for (QMenu* menu : {Find<QMenu>("Files1"), Find<QMenu>("Edit1"), Find<QMenu>("View1"), Find<QMenu>("Go1"),
                        Find<QMenu>("Tools1"), Find<QMenu>("Help1"), Find<QMenu>("PopupMenu1")})
        for (QAction* item : menu->actions())
            if (!item->isSeparator())
                EXPECT_TRUE(item->text().contains('&') || !item->shortcut().isEmpty())
                    << item->objectName().toStdString();
    EXPECT_EQ(Find<QAction>("Copy1")->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_EQ(Find<QAction>("Pastel1")->shortcut(), QKeySequence("Ctrl+V"));
    EXPECT_EQ(Find<QAction>("SelectAll1")->shortcut(), QKeySequence("Ctrl+A"));
    EXPECT_EQ(Find<QAction>("Refresh1")->shortcut(), QKeySequence("F5"));
    // Both keys belong to one action, so disabling or changing it covers both.
    EXPECT_EQ(Find<QAction>("Up1")->shortcuts(),
              (QList<QKeySequence>{QKeySequence("Alt+Up"), QKeySequence("Backspace")}));
    EXPECT_TRUE(Find<QMenu>("Go1")->actions().contains(Find<QAction>("Up1")));
    EXPECT_EQ(Find<QAction>("SortByName1")->shortcut(), QKeySequence("Ctrl+F3"));
    EXPECT_EQ(Find<QAction>("SortBySize1")->shortcut(), QKeySequence("Ctrl+F6"));
    EXPECT_TRUE(Find<QMenu>("View1")->actions().contains(Find<QAction>("SortByName1")));
    EXPECT_EQ(Find<QAction>("PopupMenuKey1")->shortcuts(),
              (QList<QKeySequence>{QKeySequence("Shift+F10"), QKeySequence(Qt::Key_Menu)}));
    EXPECT_EQ(Find<QAction>("ShowFolder1")->shortcuts().value(0), QKeySequence(Qt::Key_Return));
    for (QAction* item : {Find<QAction>("Up1"), Find<QAction>("ShowFolder1"), Find<QAction>("PopupMenuKey1")})
        EXPECT_FALSE(item->toolTip().isEmpty()) << item->objectName().toStdString();

    // The view styles and the selection commands.
    Find<QAction>("List1")->trigger();
    EXPECT_EQ(Find<QStackedWidget>("ListView1")->currentWidget(), Find<QListView>("ListIcons"));
    // Brings the check marks of the View menu in line with the style in use, so it has to run
    // before they are read.
    form_->View1Click();
    EXPECT_TRUE(Find<QAction>("List1")->isChecked());
    EXPECT_FALSE(Find<QAction>("Details1")->isChecked());
    Find<QAction>("SelectAll1")->trigger();
    // Folders are not among the list's rows, so selecting everything in the root gives its three
    // files.
    EXPECT_EQ(form_->SelectedFiles().size(), 3u);
    Select({"a.txt"});
    // With a.txt selected, the inversion leaves b.bin and c.txt.
    Find<QAction>("InvertSelection1")->trigger();
    std::vector<std::string> selected;
    for (const TSelectedFile& file : form_->SelectedFiles())
        selected.push_back(file.Name);
    EXPECT_EQ(selected, (TNames{"b.bin", "c.txt"}));
    Find<QAction>("Details1")->trigger();
    EXPECT_EQ(Find<QStackedWidget>("ListView1")->currentWidget(), Find<QTreeView>("ListDetails"));
}

// ---- sorting and the keys of file managers -----------------------------------

class MainWindowListTest : public MainWindowTest {
protected:
    QHeaderView* Header() const { return Find<QTreeView>("ListDetails")->header(); }
    void ClickHeader(int column)
    {
        // Clicks 10 pixels into the column, away from its edge, where a press would start to
        // resize the column and not sort it.
        QTest::mouseClick(Header()->viewport(), Qt::LeftButton, {},
                          QPoint(Header()->sectionViewportPosition(column) + 10, Header()->height() / 2));
    }
    // The popup menu that action opens, seen while it is open; it is closed
    // again before this returns.
    QPoint PopupPositionAfter(const std::function<void()>& action)
    {
        // Stays (-1, -1) when the popup never opens, so a caller can tell that from a real
        // position.
        QPoint at(-1, -1);
        auto* poll = new QTimer(form_.get());
        // Polls, because the action may not return while the menu is open; closing the menu from
        // the timer is what lets it go on. Another popup is ignored. The locals are captured by
        // reference, so the timer must be gone before this method returns.
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (QApplication::activePopupWidget() != Find<QMenu>("PopupMenu1"))
                return;
            at = Find<QMenu>("PopupMenu1")->pos();
            Find<QMenu>("PopupMenu1")->close();
            poll->stop();
        });
        poll->start(10);
        action();
        // For a menu that opens without holding up the action, this is the time in which the timer
        // gets to see it.
        QTest::qWait(50);
        delete poll;
        return at;
    }
};

TEST_F(MainWindowListTest, HeaderClicksSortBothWaysAndTheDevicesOrderComesBackWithF5OrAnotherFolder)
{
    SaveStringToFile("ten", device_ / "file10.txt");
    SaveStringToFile(std::string(200, 'x'), device_ / "File9.txt");
    Start();
    const QStringList deviceOrder = form_->ListCaptions();
    // Column -1 stands for the device's own order, in the window and in the header's indicator
    // alike.
    EXPECT_EQ(form_->SortColumn(), -1);
    EXPECT_EQ(Header()->sortIndicatorSection(), -1);

    ClickHeader(0);
    // Case is ignored and numbers inside names count as numbers: File9.txt comes before
    // file10.txt, since 9 is less than 10. By plain text, "1" would put file10 first.
    const QStringList byName{"a.txt", "b.bin", "c.txt", "File9.txt", "file10.txt"};
    // If the device happened to list the files in this order already, the later checks that its
    // order returns would prove nothing.
    ASSERT_NE(deviceOrder, byName);
    EXPECT_EQ(form_->ListCaptions(), byName);
    EXPECT_EQ(Header()->sortIndicatorSection(), 0);
    EXPECT_EQ(Header()->sortIndicatorOrder(), Qt::AscendingOrder);
    ClickHeader(0);
    QStringList reversed = byName;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(form_->ListCaptions(), reversed);
    EXPECT_EQ(Header()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Sizes as numbers, not as texts; the selection goes with its rows.
    Select({"b.bin"});
    ClickHeader(1);
    // The sizes are 0, 3, 5, 200 and 1025. Sorted as texts, "1025" would come before "200" and
    // "3".
    const QStringList bySize{"c.txt", "file10.txt", "a.txt", "File9.txt", "b.bin"};
    EXPECT_EQ(form_->ListCaptions(), bySize);
    EXPECT_EQ(Header()->sortIndicatorSection(), 1);
    ClickHeader(1);
    reversed = bySize;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(form_->ListCaptions(), reversed);
    // The rows have been reversed twice since b.bin was selected by its row, so the selection must
    // have moved with the file.
    ASSERT_EQ(form_->SelectedFiles().size(), 1u);
    EXPECT_EQ(form_->SelectedFiles()[0].Name, "b.bin");
    EXPECT_EQ(form_->SelectedFiles()[0].Size, 1025);
    // The size's text stays the byte count; its hint is the readable size.
    EXPECT_EQ(Items()->index(Row("b.bin"), 1).data().toString(), "1025");
    EXPECT_EQ(Items()->index(Row("b.bin"), 1).data(Qt::ToolTipRole).toString(), "1.0 KiB");
    EXPECT_EQ(Items()->index(Row("file10.txt"), 0).data(Qt::ToolTipRole).toString(), "file10.txt");
    EXPECT_TRUE(Sent().empty());

    // The other view styles show the same order; the View menu sorts too.
    Find<QAction>("List1")->trigger();
    Find<QAction>("SortByName1")->trigger();
    EXPECT_EQ(form_->ListCaptions(), byName);
    // The point lies in the first item at the top left, so this reads what the icon view really
    // draws there.
    const QModelIndex first = Find<QListView>("ListIcons")->indexAt(QPoint(4, 4));
    EXPECT_EQ(first.data().toString(), "a.txt");
    form_->View1Click();
    EXPECT_TRUE(Find<QAction>("SortByName1")->isChecked());
    EXPECT_FALSE(Find<QAction>("SortBySize1")->isChecked());
    Find<QAction>("Details1")->trigger();

    // F5 brings the device's order back.
    QTest::keyClick(form_.get(), Qt::Key_F5);
    EXPECT_EQ(form_->ListCaptions(), deviceOrder);
    EXPECT_EQ(form_->SortColumn(), -1);
    EXPECT_EQ(Header()->sortIndicatorSection(), -1);

    // So does another folder, also one listed before.
    ClickHeader(1);
    EXPECT_EQ(form_->ListCaptions(), bySize);
    Tree()->setCurrentIndex(ChildNamed(Root(), "DIR1"));
    EXPECT_EQ(form_->SortColumn(), -1);
    // The root's listing was kept from before, and it is still in the device's order: sorting had
    // not changed the kept copy.
    Tree()->setCurrentIndex(Root());
    EXPECT_EQ(form_->ListCaptions(), deviceOrder);

    // The refresh after a command keeps the order the user chose.
    ClickHeader(0);
    Select({"c.txt"});
    KeyInList(Qt::Key_Delete);
    WaitForRefresh();
    // The refresh brings the files in the device's order, and the sort by name is applied to them
    // again. This sets it apart from F5, which drops the sort.
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "b.bin", "File9.txt", "file10.txt"}));
    EXPECT_EQ(Header()->sortIndicatorSection(), 0);
}

TEST_F(MainWindowListTest, TheNamesTakeTheRoomAndTheSizesKeepTheirWidth)
{
    Start();
    const int nameWidth = Header()->sectionSize(0);
    const int sizeWidth = Header()->sectionSize(1);
    form_->resize(form_->width() + 360, form_->height());
    // Of the 360 pixels added, more than 300 must go to the names. The layout may follow a moment
    // after the resize, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Header()->sectionSize(0) > nameWidth + 300; }, 10000))
        << Header()->sectionSize(0) << " from " << nameWidth;
    EXPECT_EQ(Header()->sectionSize(1), sizeWidth);
    // The size column ends exactly at the right edge, so there is neither a gap beside it nor a
    // need to scroll sideways.
    EXPECT_EQ(Header()->sectionViewportPosition(1) + sizeWidth,
              Find<QTreeView>("ListDetails")->viewport()->width());
}

TEST_F(MainWindowListTest, BackspaceAndAltUpShowTheParentAndEnterShowsATreeNode)
{
    Start();
    const QPersistentModelIndex dir = ChildNamed(Root(), "DIR1");
    ASSERT_TRUE(dir.isValid());
    // SUB has no node until DIR1 has been listed, so the way down goes through DIR1.
    Tree()->setCurrentIndex(dir);
    const QPersistentModelIndex sub = ChildNamed(dir, "SUB");
    ASSERT_TRUE(sub.isValid());
    Tree()->setCurrentIndex(sub);
    Sent();

    // Alt+Up in the list, Backspace in the tree; the root has no parent.
    KeyInList(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Tree()->currentIndex(), dir);
    EXPECT_EQ(form_->ListCaptions(), QStringList{"in.txt"});
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_Backspace);
    EXPECT_EQ(Tree()->currentIndex(), Root());
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "b.bin", "c.txt"}));
    KeyInList(Qt::Key_Backspace);
    // At the root the key does nothing, and it must not leave the tree without a current node.
    EXPECT_EQ(Tree()->currentIndex(), Root());
    EXPECT_TRUE(Sent().empty()); // the listings were kept

    // Backspace in the list, and while a name is edited it edits the name.
    Tree()->setCurrentIndex(dir);
    Find<QTreeView>("ListDetails")->setCurrentIndex(Items()->index(0, 0));
    KeyInList(Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Backspace);
    // F2 had selected "in" and left out the extension, so one Backspace removes both letters.
    EXPECT_EQ(editor->text(), ".txt");
    EXPECT_EQ(Tree()->currentIndex(), dir);
    QTest::keyClick(editor, Qt::Key_Escape);
    KeyInList(Qt::Key_Backspace);
    EXPECT_EQ(Tree()->currentIndex(), Root());
    EXPECT_TRUE(Sent().empty());

    // Enter shows the node the cursor is on, which may not be shown yet.
    {
        // Moves the tree's cursor without the window hearing of it, so the list still shows the
        // root while DIR1 is current. Only in that state does Enter have something to do.
        const QSignalBlocker quiet(Tree()->selectionModel());
        Tree()->setCurrentIndex(dir);
    }
    EXPECT_EQ(form_->ListCaptions(), (QStringList{"a.txt", "b.bin", "c.txt"}));
    // Closed first, so that finding it open afterwards is the work of Enter.
    Tree()->collapse(dir);
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_Return);
    EXPECT_EQ(form_->ListCaptions(), QStringList{"in.txt"});
    EXPECT_TRUE(Tree()->isExpanded(dir));
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
}

TEST_F(MainWindowListTest, ShiftF10AndTheMenuKeyOpenThePopupAtTheCurrentItem)
{
    Start();
    Select({"b.bin"});
    const QModelIndex current = Items()->index(Row("b.bin"), 0);
    Find<QTreeView>("ListDetails")->setCurrentIndex(current);
    // The popup belongs at the lower left corner of the current item, turned into screen
    // coordinates. The mouse pointer plays no part, as the menu was asked for by key.
    const QPoint item = Find<QTreeView>("ListDetails")
                            ->viewport()
                            ->mapToGlobal(Find<QTreeView>("ListDetails")->visualRect(current).bottomLeft());
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                         std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()}}) {
        const QPoint at = PopupPositionAfter([&] { KeyInList(key, modifiers); });
        EXPECT_EQ(at, item) << key;
        EXPECT_TRUE(Find<QAction>("Copy2")->isEnabled());
    }
    // In the other view styles too.
    Find<QAction>("List1")->trigger();
    Find<QListView>("ListIcons")->setFocus();
    const QPoint at = PopupPositionAfter(
        [&] { QTest::keyClick(Find<QListView>("ListIcons"), Qt::Key_F10, Qt::ShiftModifier); });
    // Here only the opening is checked, not the exact place.
    EXPECT_NE(at, QPoint(-1, -1));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MainWindowListTest, F2SelectsTheNameWithoutItsExtension)
{
    SaveStringToFile("", device_ / "README");
    SaveStringToFile("", device_ / ".profile");
    SaveStringToFile("", device_ / "archive.tar.gz");
    Start();
    // The last dot starts the extension, so archive.tar.gz keeps "archive.tar". A name without a
    // dot, or with its only dot in front as in .profile, is selected whole.
    const struct {
        const char* name;
        const char* selected;
    } cases[] = {
        {"a.txt", "a"}, {"archive.tar.gz", "archive.tar"}, {"README", "README"}, {".profile", ".profile"}};
    for (const auto& c : cases) {
        const int row = Row(c.name);
        ASSERT_GE(row, 0) << c.name;
        Select({c.name});
        Find<QTreeView>("ListDetails")->setCurrentIndex(Items()->index(row, 0));
        KeyInList(Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor) << c.name;
        EXPECT_EQ(editor->selectedText(), c.selected);
        EXPECT_EQ(editor->cursorPosition(), editor->selectedText().size());
        // Esc gives up the edit, so the name is unchanged and nothing is sent before the next
        // case.
        QTest::keyClick(editor, Qt::Key_Escape);
    }
    EXPECT_TRUE(Sent().empty());
}

// The connection's messages are in the log, where its attempts and failures
// can be read again; the status text is read out as it stands.
TEST_F(MainWindowTest, ConnectionMessagesReachTheLogAndTheStatusIsReadAsItStands)
{
    SetPorts(sim_->Pty());
    StartWindow();
    const QStringList log = Find<TForm4>("Form4")->Lines();
    // Exactly one line for a connection, so a message that reached the log by two ways would be
    // noticed.
    EXPECT_EQ(log.filter("Device connected on").size(), 1) << log.join("\n").toStdString();
    EXPECT_EQ(log.filter("Get list of files from device").size(), 1) << log.join("\n").toStdString();
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(Find<QLabel>("StatusText"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(QAccessible::Name), Status());
    EXPECT_EQ(Status(), "Tessel 1.0 sim on " + QString::fromStdString(sim_->Pty()));
}

// Every file below folder by its relative path, with its contents.
std::map<std::string, std::string> FolderContents(const fs::path& folder)
{
    // Folders get a marker in place of contents, so an empty or missing folder makes a difference
    // too. The map sorts by path, which lets two trees be compared with == whatever order the disk
    // gives. For SUB in DIR1 the entry is "SUB" with "<folder>".
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] =
            entry.is_directory() ? "<folder>" : LoadFileToString(entry.path());
    return files;
}

class FolderWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // The base class goes first, as it creates DIR1 and the simulator. The window is not
        // started yet, so the deeper files are there before its first listing.
        MainWindowTest::SetUp();
        // Two levels below DIR1.
        fs::create_directories(device_ / "DIR1/SUB/DEEP");
        SaveStringToFile("sub", device_ / "DIR1/SUB/s.txt");
        SaveStringToFile(Pattern(2000), device_ / "DIR1/SUB/DEEP/d.bin");
    }
    void SelectFolder(const char* name)
    {
        // Looks directly under the root only. The visit lists the folder, and the commands for
        // that are dropped at the end so that a test sees just its own.
        Tree()->setCurrentIndex(ChildNamed(Root(), name));
        Tree()->setFocus();
        Sent();
    }
};

TEST_F(FolderWindowTest, AFolderCopiedOutOfTheTreeArrivesWholeAsOneFolder)
{
    Start();
    SelectFolder("DIR1");
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(Tree(), Qt::Key_C, Qt::ControlModifier);
    const std::string folder = StagingFolder() + "/DIR1";
    // Compares the complete trees, down to the 2000 bytes two levels below, and not only the top
    // folder.
    EXPECT_TRUE(FolderContents(folder) == FolderContents(device_ / "DIR1"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(kUriListMime).toStdString(), UriListText({folder}));
    EXPECT_EQ(data->data(kGnomeCopiedFilesMime).toStdString(), GnomeCopiedFilesText({folder}));
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();

    // Dragged out, it is fetched when the target asks; the root is no folder to drag.
    Sent();
    // Takes away the copy made by the clipboard test above; what is found after the drag must have
    // been fetched by it.
    fs::remove_all(folder);
    std::unique_ptr<QMimeData> drag(form_->FolderDragData());
    ASSERT_TRUE(drag);
    EXPECT_TRUE(SentNothing(*sim_, form_->Session()));
    EXPECT_EQ(drag->data(kUriListMime).toStdString(), UriListText({folder}));
    EXPECT_TRUE(FolderContents(folder) == FolderContents(device_ / "DIR1"));
    drag.reset();
    Tree()->setCurrentIndex(Root());
    // The root gives no data at all, which is how a drag is refused before it starts.
    EXPECT_EQ(form_->FolderDragData(), nullptr);

    // A copy that breaks off leaves nothing on the clipboard and says why.
    SelectFolder("DIR1");
    sim_->Faults().sendCancelAt = 2; // d.bin's second block
    Find<QAction>("TreeCopy")->trigger();
    const QMimeData* after = QGuiApplication::clipboard()->mimeData();
    // Unlike a selection of files, of which the ones that arrived are offered, a folder is offered
    // whole or not at all.
    EXPECT_FALSE(after && after->hasFormat(kUriListMime));
    ASSERT_EQ(answers_.Seen.size(), 1);
    EXPECT_TRUE(answers_.Seen[0].contains("d.bin")) << answers_.Seen[0].toStdString();
}

TEST_F(FolderWindowTest, ALocalFolderDroppedOntoTheListFillsTheDeviceFolderOfItsName)
{
    Start();
    fs::create_directories(local_ / "DIR1/SUB");
    SaveStringToFile("top", local_ / "DIR1/top.txt");
    SaveStringToFile(Pattern(1500), local_ / "DIR1/SUB/deep.bin");
    QMimeData data;
    // The list names only the folder; the files inside are found by the program. DIR1 and DIR1/SUB
    // both exist on the device already, which this transfer depends on.
    data.setData(kUriListMime, QByteArray::fromStdString(UriListText({local_ / "DIR1"})));
    ASSERT_TRUE(Items()->dropMimeData(&data, Qt::CopyAction, -1, -1, {}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->RefreshPending(); }, 10000));
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
    EXPECT_EQ(LoadFileToString(device_ / "DIR1/top.txt"), "top");
    EXPECT_TRUE(LoadFileToString(device_ / "DIR1/SUB/deep.bin") == Pattern(1500));
    WaitForRefresh();
}

TEST_F(FolderWindowTest, AFolderTheDeviceLacksGivesOneMessageAndSendsNothing)
{
    Start();
    fs::create_directories(local_ / "NEWDIR");
    SaveStringToFile("new", local_ / "NEWDIR/n.txt");
    SaveStringToFile("loose", local_ / "loose.txt");
    // The loose file stands first in the list and could have been sent, but the missing folder is
    // found before the first put, so neither goes.
    Guarded([&] { form_->DropFiles({local_ / "loose.txt", local_ / "NEWDIR"}); })();
    EXPECT_EQ(answers_.Seen.join("\n").toStdString(),
              "Orvane Tessel Linkbench|The device has no folder \\NEWDIR, and cannot create folders: create "
              "it on the device first, then copy again.");
    // Looking is allowed, a listing or a change of directory; any other command would mean that
    // something was changed or sent.
    for (const std::string& command : Sent())
        EXPECT_TRUE(command == "L" || command.starts_with("C ")) << command;
    EXPECT_FALSE(fs::exists(device_ / "loose.txt"));
    EXPECT_FALSE(form_->RefreshPending());
}

TEST_F(FolderWindowTest, SaveToFolderAndSendFilesGoThroughTheirDialogs)
{
    Start();
    EXPECT_EQ(Find<QAction>("SaveToFolder1")->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_EQ(Find<QAction>("SendFiles1")->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_TRUE(Find<QMenu>("PopupMenu1")->actions().contains(Find<QAction>("SaveToFolder2")));
    EXPECT_TRUE(Find<QMenu>("PopupMenu1")->actions().contains(Find<QAction>("SendFiles2")));

    // The selected files; one there already is replaced by the whole copy.
    fs::create_directories(local_ / "out");
    SaveStringToFile("old", local_ / "out/a.txt");
    // The same field serves both kinds of dialog: a folder for saving here, a file for sending
    // below.
    answers_.File = QString::fromStdString(local_ / "out");
    Select({"a.txt", "b.bin"});
    KeyInList(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
    EXPECT_EQ(LoadFileToString(local_ / "out/a.txt"), "hello");
    EXPECT_TRUE(LoadFileToString(local_ / "out/b.bin") == Pattern(1025));

    // From the tree, its folder with everything in it.
    SelectFolder("DIR1");
    Find<QAction>("TreeSaveToFolder")->trigger();
    // The folder goes into the chosen one under its own name, beside the files saved before.
    EXPECT_TRUE(FolderContents(local_ / "out/DIR1") == FolderContents(device_ / "DIR1"));

    // A local file into the shown folder.
    SaveStringToFile("sent", local_ / "s.txt");
    answers_.File = QString::fromStdString(local_ / "s.txt");
    Find<QAction>("SendFiles1")->trigger();
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
    // DIR1 is still the folder shown since SelectFolder, so that is where the file lands.
    EXPECT_EQ(LoadFileToString(device_ / "DIR1/s.txt"), "sent");
    EXPECT_TRUE(form_->RefreshPending());
    WaitForRefresh();
}

// ---- daily use ------------------------------------------------------------------

TEST_F(MainWindowTest, TheUpgradeNamesTheChosenFileBeforeTheBootLoaderHearsAByte)
{
    Start();
    SaveStringToFile("0123456789", local_ / "notes.txt");
    answers_.File = QString::fromStdString(local_ / "notes.txt");
    // Yes to the general question, No to the one that names the file.
    answers_.Answers = {QMessageBox::Yes, QMessageBox::No};
    // Starts with an entry that no device command matches, so the check for an empty list below
    // also proves that the second box was seen.
    TNames sentAtQuestion{"-"};
    bool escapeIsNo = false;
    answers_.OnBox = [&](QMessageBox& box) {
        // The box is in Seen before this handler runs, so a size of 2 means the second question is
        // on screen now. Sent() at this moment gives what had reached the device before the user
        // answered.
        if (answers_.Seen.size() != 2)
            return;
        sentAtQuestion = Sent();
        escapeIsNo = box.escapeButton() == box.button(QMessageBox::No);
    };
    Find<QAction>("Upgradecalculator1")->trigger();
    ASSERT_EQ(answers_.Seen.size(), 2) << answers_.Seen.join("\n").toStdString();
    EXPECT_EQ(answers_.Seen[1], "Message|Erase the device's system and write notes.txt (10 bytes)?\n"
                                "notes.txt does not end in .rmg: it may not be a ROM upgrade file.");
    // Enter and Esc answer No; No sends nothing at all.
    EXPECT_EQ(answers_.Defaults[1], QMessageBox::No);
    EXPECT_TRUE(escapeIsNo);
    EXPECT_TRUE(sentAtQuestion.empty());
    // Time for a command that might have been queued behind the answer to arrive, before the link
    // is found silent.
    QTest::qWait(100);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(form_->Session().Connected());
}

class DailyUseTest : public MainWindowTest {
protected:
    QTreeView* Details() const { return form_->findChild<QTreeView*>("ListDetails"); }
    QAbstractItemModel* Rows() const { return Details()->model(); }
    // The middle of the row's name cell in the viewport's coordinates, which is why the clicks are
    // sent to the viewport.
    QPoint RowPoint(int row) const { return Details()->visualRect(Rows()->index(row, 0)).center(); }
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(Details()->viewport(), Qt::LeftButton, modifiers, RowPoint(row));
    }
    // Sorted, because the selection model gives the rows in no order a test could rely on; one
    // entry per row, not per cell.
    QList<int> SelectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& index : Details()->selectionModel()->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // A name editor, once a slow click would have opened one.
    QLineEdit* EditorAfterADoubleClicksTime()
    {
        // An editor opened by click has to wait until a double click is ruled out, so the test
        // waits 150 ms longer than that. The wait also keeps two clicks around it from being taken
        // as a double click. Null means that no line edit has the focus.
        QTest::qWait(QApplication::doubleClickInterval() + 150);
        return qobject_cast<QLineEdit*>(QApplication::focusWidget());
    }
    void StartWithSixFiles()
    {
        // Each file holds its own name. With the fixture's a.txt, b.bin and c.txt the rows 0 to 5
        // are filled.
        for (const char* name : {"d.txt", "e.txt", "f.txt"})
            SaveStringToFile(name, device_ / name);
        Start();
        ASSERT_EQ(form_->ListCaptions().size(), 6);
    }
};

TEST_F(DailyUseTest, AClickInASelectionSelectsThatRowAloneAndOpensNoEditor)
{
    StartWithSixFiles();
    Details()->setFocus();
    QTest::keyClick(Details(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(SelectedRows().size(), 6);
    // The row was already selected as one of six, so this click must narrow the selection and must
    // not be taken for the second click that opens an editor.
    ClickRow(3);
    EXPECT_EQ(SelectedRows(), QList<int>{3});
    EXPECT_EQ(EditorAfterADoubleClicksTime(), nullptr);
    // Ctrl+click still adds to the selection, and opens nothing either.
    ClickRow(1, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(), (QList<int>{1, 3}));
    ClickRow(1);
    EXPECT_EQ(SelectedRows(), QList<int>{1});
    EXPECT_EQ(EditorAfterADoubleClicksTime(), nullptr);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DailyUseTest, OnlyASlowSecondClickOnTheOneSelectedRowOpensItsEditor)
{
    StartWithSixFiles();
    ClickRow(2);
    // The first click only selects. Waiting here makes the next click a slow second one.
    ASSERT_EQ(EditorAfterADoubleClicksTime(), nullptr);
    ClickRow(2);
    QLineEdit* editor = EditorAfterADoubleClicksTime();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), form_->ListCaptions()[2]);
    QTest::keyClick(editor, Qt::Key_Escape);
    Details()->setFocus();

    // A double click opens nothing, nor does a press that moved on.
    QTest::mouseDClick(Details()->viewport(), Qt::LeftButton, {}, RowPoint(2));
    EXPECT_EQ(EditorAfterADoubleClicksTime(), nullptr);
    // With dragging off, the press and the move of 30 pixels run as plain mouse events. A release
    // at another place than the press is no click, so the row's editor stays closed.
    Details()->setDragEnabled(false); // the offscreen platform has no drag to run
    QTest::mousePress(Details()->viewport(), Qt::LeftButton, {}, RowPoint(2));
    QTest::mouseMove(Details()->viewport(), RowPoint(2) + QPoint(30, 0));
    QTest::mouseRelease(Details()->viewport(), Qt::LeftButton, {}, RowPoint(2) + QPoint(30, 0));
    EXPECT_EQ(EditorAfterADoubleClicksTime(), nullptr);
    Details()->setDragEnabled(true);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DailyUseTest, RenameIsInTheMenusWithItsKeyAndKeepsTheRenamedRowSelectedAndFocused)
{
    StartWithSixFiles();
    auto* rename = form_->findChild<QAction*>("Rename1");
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->shortcut(), QKeySequence(Qt::Key_F2));
    EXPECT_TRUE(form_->findChild<QMenu*>("Edit1")->actions().contains(rename));
    auto* popupRename = form_->findChild<QAction*>("Rename2");
    ASSERT_NE(popupRename, nullptr);
    EXPECT_TRUE(form_->findChild<QMenu*>("PopupMenu1")->actions().contains(popupRename));
    EXPECT_EQ(popupRename->shortcut(), QKeySequence(Qt::Key_F2));

    // With several rows selected, Rename opens no editor.
    Details()->setFocus();
    QTest::keyClick(Details(), Qt::Key_A, Qt::ControlModifier);
    // The command is triggered directly, so this also holds for the menu and not just for the key.
    rename->trigger();
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);

    ClickRow(Row("e.txt"));
    QTest::keyClick(Details(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "a0.txt");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->RefreshPending(); }, 10000));
    WaitForRefresh();
    ASSERT_TRUE(form_->ListCaptions().contains("a0.txt")) << form_->ListCaptions().join(",").toStdString();
    // The row is looked up by the new name: after the refresh the file may stand elsewhere, and
    // the selection has to follow the file and not the old row number.
    EXPECT_EQ(SelectedRows(), QList<int>{Row("a0.txt")});
    EXPECT_EQ(Details()->currentIndex().row(), Row("a0.txt"));
    EXPECT_EQ(QApplication::focusWidget(), Details());
}

TEST_F(DailyUseTest, EachMenuHasUniqueMnemonicsAndShowsTheKeysOfItsCommands)
{
    Start();
    for (const char* name : {"Files1", "Edit1", "View1", "Go1", "Tools1", "Help1"}) {
        // A fresh map for each menu, since the same letter may well serve in two menus.
        QMap<QChar, QString> seen;
        for (QAction* item : form_->findChild<QMenu*>(name)->actions()) {
            if (item->isSeparator() || !item->isVisible())
                continue;
            const QString text = item->text();
            const qsizetype amp = text.indexOf('&');
            if (amp < 0 || amp + 1 >= text.size())
                continue;
            // Mnemonics ignore case, so "&Copy" and "&close" would clash; both are noted as "c".
            const QChar letter = text[amp + 1].toLower();
            EXPECT_FALSE(seen.contains(letter))
                << name << ": " << text.toStdString() << " and " << seen[letter].toStdString();
            seen[letter] = text;
        }
    }
    const std::map<std::string, QKeySequence> keys = {
        {"Delete1", QKeySequence(Qt::Key_Delete)},
        {"Rename1", QKeySequence(Qt::Key_F2)},
        {"Property1", QKeySequence(Qt::ALT | Qt::Key_Return)},
        {"Reconnect1", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"Delete2", QKeySequence(Qt::Key_Delete)},
        {"Property2", QKeySequence(Qt::ALT | Qt::Key_Return)},
        {"Screencapture1", QKeySequence(Qt::CTRL | Qt::Key_S)},
    };
    for (const auto& [name, key] : keys)
        EXPECT_EQ(form_->findChild<QAction*>(QString::fromStdString(name))->shortcut(), key) << name;

    // Del in the tree deletes nothing; in the list it deletes the selection.
    Tree()->setFocus();
    Select({"c.txt"});
    // Select() gives the focus to the list, so it has to be moved back to the tree. The selected
    // c.txt is what a misdirected Del would delete.
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_Delete);
    EXPECT_TRUE(Sent().empty());
    Details()->setFocus();
    QTest::keyClick(Details(), Qt::Key_Delete);
    EXPECT_EQ(Sent(), (TNames{"C \\", "D c.txt"}));
}

TEST_F(DailyUseTest, TheSecondStatusPanelCountsTheItemsAndTheSelection)
{
    Start();
    auto* summary = form_->findChild<QLabel*>("StatusCount");
    ASSERT_NE(summary, nullptr);
    // 5 + 1025 + 0 bytes are 1030, which is 1.0 KiB. The two files selected next have 5 and 0
    // bytes. The text is waited for, as it may be brought up to date a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return summary->text() == "3 items (1.0 KiB)"; }, 2000))
        << summary->text().toStdString();
    Select({"a.txt", "c.txt"});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return summary->text() == "3 items (1.0 KiB), 2 selected (5 B)"; }, 2000))
        << summary->text().toStdString();

    // Properties counts the files and the pauses between them beside the old estimate.
    auto* properties = form_->findChild<TForm2*>("Form2");
    QString count, copyTime, time;
    // Read from inside the open dialog, which holds up Property1Click until its button is pressed.
    QTimer::singleShot(0, properties, [&] {
        count = properties->Count->text();
        copyTime = properties->CopyTime->text();
        time = properties->Time->text();
        properties->Button1->click();
    });
    form_->Property1Click();
    EXPECT_EQ(count, "2 files, 5 B");
    EXPECT_EQ(copyTime, "about 0:02");
    EXPECT_EQ(time, "1mn : 0s");
}

TEST_F(DailyUseTest, FileDialogsOpenAtHomeThenWhereTheLastOneWasAndNameTheDeviceFolder)
{
    TScratchFolder home;
    const QByteArray oldHome = qgetenv("HOME");
    // Set before the window starts, so the first dialog finds the scratch home. The old value is
    // put back at the end for the tests that follow in this process.
    qputenv("HOME", QByteArray::fromStdString(home / ""));
    Start();
    SaveStringToFile("one", local_ / "one.txt");
    answers_.File = QString::fromStdString(local_ / "one.txt");
    Tree()->setCurrentIndex(ChildNamed(Root(), "DIR1"));
    Find<QAction>("SendFiles1")->trigger();
    // The same command again: the first dialog opened at home, and this one must open where the
    // first ended, in the local folder.
    Find<QAction>("SendFiles1")->trigger();
    WaitForRefresh();
    const QString homePath = QDir(QString::fromStdString(home / "")).absolutePath();
    const QString localPath = QDir(QString::fromStdString(local_ / "")).absolutePath();
    EXPECT_EQ(answers_.FileDialogs,
              (QStringList{"Send Files to \\DIR1|" + homePath, "Send Files to \\DIR1|" + localPath}));
    qputenv("HOME", oldHome);
}

// Each accessible node under node, with its role and name.
void CollectAccessible(QAccessibleInterface* node, QList<QPair<QAccessible::Role, QString>>& out)
{
    // A child may be missing from the tree that Qt reports, and then there is nothing to note or
    // to descend into. The rest is gathered depth first, each parent before its children.
    if (!node)
        return;
    out << qMakePair(node->role(), node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i)
        CollectAccessible(node->child(i), out);
}

TEST_F(DailyUseTest, AssistiveTechnologyFindsEveryControlByItsName)
{
    Start();
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->accessibleName(), "Connect using");
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->accessibleDescription(), "Select a comm port");
    QList<QPair<QAccessible::Role, QString>> nodes;
    CollectAccessible(QAccessible::queryAccessibleInterface(form_.get()), nodes);
    for (const auto& [role, name] : nodes) {
        if (role == QAccessible::CheckBox || role == QAccessible::ComboBox ||
            role == QAccessible::PushButton || role == QAccessible::ColumnHeader) {
            // "1" is what Qt shows for the first column when a model gives no header text, so it
            // counts as no name.
            EXPECT_FALSE(name.isEmpty() || name == "1")
                << "role " << role << " named '" << name.toStdString() << "'";
        }
    }
    EXPECT_TRUE(nodes.contains(qMakePair(QAccessible::ColumnHeader, QString("Folders"))));
}

// Assistive technology reads the list as rows, one per file, in whatever
// style the list is shown.
TEST_F(DailyUseTest, AssistiveTechnologyReadsOneRowPerFileByItsNameInEveryViewStyle)
{
    StartWithSixFiles();
    const QStringList captions = form_->ListCaptions();
    for (const char* style : {"LargeIcons1", "SmallIcons1", "List1", "Details1"}) {
        SCOPED_TRACE(style);
        Find<QAction>(style)->trigger();
        QWidget* view = Find<QStackedWidget>("ListView1")->currentWidget();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), "Files");
        // The details view reads as a table, the icon views as a list of items.
        QAccessibleTableInterface* table = face->tableInterface();
        // With a table its rows are counted, since its children would include headers and size
        // cells; otherwise each child is one file.
        ASSERT_EQ(table ? table->rowCount() : face->childCount(), captions.size());
        for (int row = 0; row < captions.size(); ++row) {
            QAccessibleInterface* item = table ? table->cellAt(row, 0) : face->child(row);
            ASSERT_NE(item, nullptr) << "row " << row;
            EXPECT_EQ(item->text(QAccessible::Name), captions[row]) << "row " << row;
            EXPECT_FALSE(item->state().invisible) << "row " << row;
            EXPECT_EQ(face->indexOfChild(item) >= 0, true) << "row " << row;
        }
        // A reader that walks the children meets each file once, shown, and no
        // hidden item beside it.
        QStringList shown;
        int hidden = 0;
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface* child = face->child(i);
            // Column headers are skipped here; size cells are passed over below, as their texts
            // are no file names.
            if (!child || child->role() == QAccessible::ColumnHeader)
                continue;
            if (child->state().invisible)
                ++hidden;
            else if (captions.contains(child->text(QAccessible::Name)))
                shown << child->text(QAccessible::Name);
        }
        shown.sort();
        QStringList expected = captions;
        expected.sort();
        // Both lists are sorted and joined, so a file read twice or left out shows as a difference
        // whatever the order.
        EXPECT_EQ(shown.join('|').toStdString(), expected.join('|').toStdString());
        EXPECT_EQ(hidden, 0);
    }
    // Items read before a refresh give way to the rows it brings.
    Find<QAction>("List1")->trigger();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Find<QListView>("ListIcons"));
    // Reading the item now makes the interface hand it out once before the refresh. The same face
    // is kept on purpose and must then describe the five new rows.
    ASSERT_EQ(face->child(0)->text(QAccessible::Name), "a.txt");
    fs::remove(device_ / "a.txt");
    Find<QAction>("Refresh1")->trigger();
    WaitForRefresh();
    ASSERT_EQ(form_->ListCaptions().size(), 5);
    ASSERT_EQ(face->childCount(), 5);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(face->child(row)->text(QAccessible::Name), form_->ListCaptions()[row]);
}

TEST_F(DailyUseTest, WithTheDeviceGoneOrItsServerStoppedTheStatusBarShowsNoVersion)
{
    Start();
    ASSERT_TRUE(Status().startsWith("Tessel 1.0 sim on "));
    // Ctrl+K stops the device's server: nothing answers there any more.
    KeyInList(Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(sim_->WaitFor([&] { return sim_->Killed(); }, 5000));
    EXPECT_FALSE(Status().contains("Tessel 1.0")) << Status().toStdString();
    EXPECT_FALSE(Find<QStackedWidget>("ListView1")->isEnabled());

    // A device that goes away under a command.
    sim_ = std::make_unique<TSimulatedDevice>(device_ / "");
    SetPorts(sim_->Pty());
    Find<QToolButton>("ToolButton4")->click();
    ASSERT_TRUE(form_->Session().Connected());
    answers_.Seen.clear();
    // The simulator goes while the window still counts itself connected; only the next command can
    // find out.
    sim_.reset();
    Find<QAction>("Refresh1")->trigger();
    EXPECT_FALSE(answers_.Seen.isEmpty());
    EXPECT_FALSE(Status().contains("Tessel 1.0"))
        << Status().toStdString() << answers_.Seen.join("\n").toStdString();
}

class DeleteJobTest : public DailyUseTest {
protected:
    // Deletes 20 files, cancelling at the third as `cancel` does: the job
    // stops within 5 s, nothing is reported and the list shows what the
    // device holds.
    void DeleteTwentyAndCancelAtTheThird(const std::function<void(TForm6&)>& cancel);
};

void DeleteJobTest::DeleteTwentyAndCancelAtTheThird(const std::function<void(TForm6&)>& cancel)
{
    constexpr int kFiles = 20;
    // Two digits with a leading zero, del01.txt to del20.txt, so that order by text and order by
    // number agree.
    for (int i = 1; i <= kFiles; ++i)
        SaveStringToFile("x", device_ / QString("del%1.txt").arg(i, 2, 10, QChar('0')).toStdString());
    Start();
    TForm6& dialog = form_->Host().ProgressDialog();
    QStringList jobTexts;
    std::chrono::steady_clock::time_point cancelled;
    QTimer watch;
    watch.setInterval(20);
    // Delete does not return until the job is over, so the dialog is watched by a timer every 20
    // ms. It collects the labels and calls cancel once, when the third file is named;
    // JobCancelled() keeps later ticks from cancelling again.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!dialog.isVisible() || !dialog.InJob())
            return;
        if (!jobTexts.contains(dialog.JobLabel->text()))
            jobTexts << dialog.JobLabel->text();
        if (dialog.JobLabel->text().contains(QString("File 3 of %1").arg(kFiles)) && !dialog.JobCancelled()) {
            cancelled = std::chrono::steady_clock::now();
            cancel(dialog);
        }
    });
    watch.start();
    Details()->setFocus();
    QTest::keyClick(Details(), Qt::Key_A, Qt::ControlModifier);
    // Clears the selection of all rows again and leaves the focus on the list; only the files
    // named del are then selected.
    Select({});
    for (int row = 0; row < Rows()->rowCount(); ++row)
        if (Rows()->index(row, 0).data().toString().startsWith("del"))
            Details()->selectionModel()->select(Rows()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(form_->SelectedFiles().size(), static_cast<std::size_t>(kFiles));
    QTest::keyClick(Details(), Qt::Key_Delete);
    const auto stopMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelled)
            .count();
    watch.stop();
    // The label of the file before the cancelled one, which shows that the dialog counted along
    // and named the kind of job.
    EXPECT_TRUE(jobTexts.contains(QString("Deleting on the device\nFile 2 of %1").arg(kFiles)))
        << jobTexts.join(" | ").toStdString();
    EXPECT_LT(stopMs, 5000);
    // The file in flight went; the rest were left. No message: the user cancelled.
    EXPECT_TRUE(answers_.Seen.isEmpty()) << answers_.Seen.join("\n").toStdString();
    int left = 0;
    // Adds 1 for each matching name. Some of the 20 files must be gone and some must be left;
    // either extreme would mean that the cancel came too early or did not work.
    for (const auto& entry : fs::directory_iterator(device_ / ""))
        left += entry.path().filename().string().starts_with("del");
    EXPECT_GT(left, 0);
    EXPECT_LT(left, kFiles);
    // The list is read again: it shows exactly what the device holds.
    WaitForRefresh();
    QStringList onDevice;
    for (const auto& entry : fs::directory_iterator(device_ / ""))
        if (entry.is_regular_file())
            onDevice << QString::fromStdString(entry.path().filename().string());
    QStringList listed = form_->ListCaptions();
    onDevice.sort();
    listed.sort();
    EXPECT_EQ(listed, onDevice);
}

TEST_F(DeleteJobTest, CtrlQWhichTheWindowCannotHearUnderTheDialogCancelsAsEscDoes)
{
    // The key goes to the dialog itself, which has to know it, as the shortcuts of the window
    // beneath do not work while the dialog is open.
    DeleteTwentyAndCancelAtTheThird(
        [](TForm6& dialog) { QTest::keyClick(&dialog, Qt::Key_Q, Qt::ControlModifier); });
}

TEST_F(DeleteJobTest, ClosingTheWindowCancelsTheJobAndKeepsTheWindowUntilItHasEnded)
{
    // The second close() runs only if the first returned false, so the flag stays false just when
    // both were refused.
    bool closedDuringJob = false;
    DeleteTwentyAndCancelAtTheThird([&](TForm6&) {
        // Twice: a close while the cancelled job winds down changes nothing.
        closedDuringJob = form_->close() || form_->close();
    });
    EXPECT_FALSE(closedDuringJob);
    // The refused closes must not take effect later either: after the job the window is still
    // there, and only the dialog is gone.
    EXPECT_TRUE(form_->isVisible());
    EXPECT_FALSE(form_->Host().ProgressDialog().isVisible());
    // Once the job has ended, a close closes.
    EXPECT_TRUE(form_->close());
}

} // namespace
