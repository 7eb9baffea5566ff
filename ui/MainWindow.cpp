/*
 * Runs the main window: it builds the menus, folder tree, file list and status bar, opens the
 * device connection, and turns the user's actions into device work. Commands that talk to the
 * device pass through RunCommand, which lets one run at a time, disables the device actions
 * meanwhile and sorts failures into cancelled, lost device, ended agent or an ordinary error. A
 * folder chosen in the tree is listed by the browser object, and that one listing fills both tree
 * and list. Changes to the shown folder are not patched in row by row: a one-second timer lists it
 * again and puts sort, selection and focus back. The counters busy_ and waiting_, held by scope
 * objects, are the state that most of this hangs on.
 */
#include "ui/MainWindow.h"

#include "ui/FileIconsAccessible.h"

#include "about/AboutBox.h"
#include "about/EasterEggWindow.h"
#include "app/AgentClient.h"
#include "app/DevicePath.h"
#include "app/DeviceSession.h"
#include "app/FileService.h"
#include "app/ConnectionStatus.h"
#include "app/FileUriList.h"
#include "app/ListSummary.h"
#include "app/NameStem.h"
#include "app/NaturalOrder.h"
#include "app/PrivateStaging.h"
#include "app/ReadableFigures.h"
#include "app/UpgradeQuestion.h"
#include "capture/ScreenCaptureWindow.h"
#include "platform/Error.h"
#include "platform/SerialPortList.h"
#include "platform/Utils.h"
#include "ui/AddressDialog.h"
#include "ui/Application.h"
#include "ui/DeviceTreeModel.h"
#include "ui/FileListMimeData.h"
#include "ui/DialogFolders.h"
#include "ui/FileListModel.h"
#include "ui/Help.h"
#include "ui/Icons.h"
#include "ui/KeyboardWindow.h"
#include "ui/LogWindow.h"
#include "ui/NameDelegate.h"
#include "ui/OpenInFileManager.h"
#include "ui/PointerButtons.h"
#include "ui/BlockedWindowClose.h"
#include "ui/ProgressDialog.h"
#include "ui/PropertiesDialog.h"
#include "ui/QtHost.h"
#include "ui/SlowClickRename.h"
#include "ui/WindowPosSave.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <optional>
#include <type_traits>

namespace {

// Both the entry's text in the port list and the value ComboBox1Change and ToolButton4Click
// compare the choice with, so a changed wording stays consistent only as long as all of them use
// this constant.
constexpr char kDisconnect[] = "disconnect";

// A directory's picture: the closed folder, the open one while selected.
QIcon FolderIcon()
{
    // One icon carries both pictures: a view paints a selected item in the Selected mode and so
    // gets the open folder without the model knowing what is selected. Each size is added for both
    // modes, so neither has to be scaled from the other's sizes.
    QIcon icon;
    for (const int size : {16, 22, 32}) {
        icon.addPixmap(AppIcon(TIconId::ClosedFolder).pixmap(size), QIcon::Normal);
        icon.addPixmap(AppIcon(TIconId::OpenFolder).pixmap(size), QIcon::Selected);
    }
    return icon;
}

// The panel's resting text. The agent's waiting message may replace it while the panel is up, so
// TWait writes it back when the panel is hidden.
const char* const kWaitPanelText = "Please wait while connecting";

} // namespace

// The wait panel while a device operation blocks the window.
class TForm1::TWait {
public:
    // Waits may nest. Only the step of waiting_ from 0 to 1 shows the panel, and only the step
    // back to 0 hides it, so an inner wait that ends does not take the panel from the outer one.
    explicit TWait(TForm1& form) : form_(form)
    {
        if (form_.waiting_++ == 0) {
            QWidget* area = form_.centralWidget();
            // Placed by hand because the panel is in no layout. In an area 640 wide the 185 wide
            // panel starts at (640 - 185) / 2 = 227. It is worked out at each showing, since the
            // window may have been resized.
            form_.Panel1->move((area->width() - form_.Panel1->width()) / 2,
                               (area->height() - form_.Panel1->height()) / 2);
            form_.Panel1->show();
            form_.Panel1->raise();
            // The caller goes on to block the event loop, so without this the panel would be shown
            // but not painted until the operation was over.
            form_.ProcessPaintsOnce();
        }
    }
    ~TWait()
    {
        if (--form_.waiting_ == 0) {
            form_.Panel1->hide();
            form_.Panel1->setText(kWaitPanelText);
        }
    }
    // A copy would lower waiting_ a second time when destroyed and hide the panel too early, or
    // leave the counter below zero, after which it would not show again at the right time.
    TWait(const TWait&) = delete;
    TWait& operator=(const TWait&) = delete;

private:
    TForm1& form_;
};

// Marks a device operation as running: the device's commands are disabled
// meanwhile, and a deferred refresh that comes due waits for it.
class TForm1::TBusy {
public:
    // Operations nest, as when ForgetFolder runs inside a command: the count goes 1, 2, 1 and only
    // the outermost object touches the actions and the agent's notifier.
    explicit TBusy(TForm1& form) : form_(form)
    {
        if (form_.busy_++ == 0) {
            // The command's waits read the agent's socket themselves.
            if (form_.agentEvents_)
                form_.agentEvents_->setEnabled(false);
            form_.UpdateActions();
        }
    }
    ~TBusy()
    {
        // The counter is lowered before UpdateActions, which reads it to decide whether the window
        // is idle. ServeAgent is queued and not called here, so it runs from the event loop after
        // the command has unwound. If another command has begun by then, it returns, and that
        // command's end queues it again.
        if (--form_.busy_ == 0) {
            form_.UpdateActions();
            form_.ShowRestingStatus();
            if (form_.agent_)
                QTimer::singleShot(0, &form_, Guarded(&form_, &TForm1::ServeAgent));
        }
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    TForm1& form_;
};

// Runs body as the one device command. Early returns drop the call while another runs; otherwise
// body runs under TBusy, and its failure is stored as text and acted on only after the inner block
// has closed. Errors with the device still there go on to the caller, whose Guarded shows them.
// The options choose the wait panel, the check for a device, and a refresh after success or after
// any outcome.
template <typename Body>
void TForm1::RunCommand(TCommandOptions options, Body&& body)
{
    // A command cannot start while another runs (its actions are disabled
    // then); what still arrives, such as the deferred refresh, comes again.
    if (busy_)
        return;
    // What the agent said since is in first: whether it has ended, above all
    // (over TCP/IP the line it lent ends with it, and tells first).
    ServeAgentEvents();
    // At most one of these three is filled, and the filled one picks the message after the block.
    // They are kept outside it because the reactions start commands of their own, which would
    // return at once while busy_ is still set.
    std::string cancelled;
    std::string lost;
    std::string agentEnded;
    // Declared before the inner block, so its destructor runs after TBusy and TWait are gone, and
    // on each way out: a normal end, an early return, or an exception passing through. That is
    // what makes RefreshAfterAny hold even for a command that failed halfway.
    const struct TRefreshAfter {
        TForm1& form;
        bool always;
        ~TRefreshAfter()
        {
            // A device gone has nothing to list.
            if (always && form.session_->IsOpen())
                form.StartDeferredRefresh();
        }
    } refreshAfter{*this, options.RefreshAfterAny};
    {
        // The order of these two matters on leaving: the panel goes first, then the actions are
        // enabled and the resting status is written.
        const TBusy busy(*this);
        std::optional<TWait> wait;
        if (options.Wait)
            wait.emplace(*this);
        // The list's enabled state stands for "a device is connected". That works here, although
        // TBusy has just called UpdateActions, because UpdateActions leaves the views enabled
        // during a command and disables them only without a device.
        if (options.NeedsDevice && !ListView1->isEnabled())
            return;
        try {
            body();
        } catch (const TBatchCancelled& batch) {
            cancelled = batch.Summary();
        } catch (const TCancelled&) {
            return; // the user who cancelled knows
        } catch (const TError& error) {
            // The session's state tells the two kinds of error apart, not the type of the
            // exception: with the device still there the error is the command's own and is thrown
            // on, otherwise it becomes the text of a lost connection.
            if (session_->Status().State != TSessionState::Lost)
                throw;
            // A batch's summary says how far it had come, so it is preferred to the plain message.
            // The exchange reads and clears agentEnded_ in one step: if the agent was seen to end,
            // the text goes to agentEnded and leads to a quiet reconnect; if not, it goes to lost
            // and leads to the message box.
            const auto* batch = dynamic_cast<const TBatchError*>(&error);
            (std::exchange(agentEnded_, false) ? agentEnded : lost) = batch ? batch->Summary() : error.what();
        }
    }
    agentEnded_ = false; // a command since found the line as it was
    if (!agentEnded.empty()) {
        ReconnectAfterAgent(agentEnded);
        return;
    }
    if (!lost.empty()) {
        ShowLostDevice(lost);
        return;
    }
    if (!cancelled.empty()) {
        ShowCancelledBatch(cancelled);
        return;
    }
    // Reached when body returned normally, which includes a body that left early by itself, such
    // as a file dialog dismissed in SendFiles1Click. A cancelled or failed command does not come
    // this far.
    if (options.Refresh)
        StartDeferredRefresh();
}

// Called after the command's TBusy has ended, because Reconnect leads through ToolButton4Click to
// ComboBox1Change, which does nothing while busy_ is set.
void TForm1::ShowLostDevice(const std::string& linkText)
{
    // In words a person reads first, the link's own text below them.
    const QString words = QString::fromStdString(LostDeviceText(lastPlace_));
    Form4->Append(words.toStdString());
    QMessageBox box(QMessageBox::Warning, kApplicationTitle, words, QMessageBox::NoButton, this);
    box.setObjectName("LostDeviceBox");
    box.setInformativeText(QString::fromUtf8(linkText));
    QPushButton* reconnect = box.addButton("&Reconnect", QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Close);
    box.setDefaultButton(reconnect);
    box.exec();
    if (box.clickedButton() == reconnect)
        ToolButton4Click();
}

void TForm1::ShowConnectionStatus()
{
    // Keeps the last place that had a name, since a lost connection may report none. With
    // lastPlace_ "X" and a status of Lost without a place, the text is made for "X"; any other
    // status is shown as it stands.
    const TSessionStatus status = session_->Status();
    if (!status.Place.empty())
        lastPlace_ = status.Place;
    if (status.State == TSessionState::Lost && status.Place.empty())
        statusShown_ =
            QString::fromStdString(ConnectionStatusText({status.State, lastPlace_, {}, status.Tcp}));
    else
        statusShown_ = QString::fromStdString(ConnectionStatusText(status));
    // The text is also kept in statusShown_, by which ShowRestingStatus recognises a line written
    // here and knows it may replace it, unlike a message from the connection.
    StatusText->setText(statusShown_);
}

void TForm1::ShowCancelledBatch(const std::string& summary)
{
    // The user knows of the cancel, not of how far the batch had come.
    Form4->Append(summary);
    // This must come after the command's TBusy is gone: its destructor writes the resting status
    // and would replace the summary.
    StatusText->setText(QString::fromUtf8(summary));
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    // The order of construction is a chain. The menus and controls take the actions, the host
    // writes to the log window, the session reports to the host, and the browser works on the
    // session. Nothing before the session's creation may rely on it, which is why UpdateActions
    // and ShowRestingStatus test session_ for null.
    setObjectName("Form1");
    setWindowTitle(kApplicationTitle);
    resize(640, 440);
    CreateActions();
    CreateMenus();
    CreateControls();

    Form4 = new TForm4(this);
    host_ = std::make_unique<TQtHost>(*Form4, this);
    session_ = std::make_unique<TDeviceSession>(*host_, TBrowser::kServiceOptions);
    // These callbacks hold this and write to the log window and the status bar, so the controls
    // have to exist before the session can first speak. The destructor drops the session while
    // those widgets are still alive.
    session_->OnLog = [this](const std::string& text) { ConnectionLog(text); };
    session_->OnNotice = [this](const std::string& caption, const std::string& text) {
        host_->ShowMessage(NoticeKindOf(caption, text), caption, text);
    };
    session_->Files().SetJobObserver(&host_->ProgressDialog());
    browser_ = std::make_unique<TBrowser>(*session_);

    windowPosSave_ = std::make_unique<TWindowPosSave>(*this);
    // The progress dialog is modal; the window manager's close still cancels.
    blockedClose_ = std::make_unique<TBlockedWindowClose>(*this, Guarded([this] {
        if (Busy())
            host_->ProgressDialog().CancelRunning();
    }));
    windowPosSave_->RestorePositions(true, true);
}

TForm1::~TForm1()
{
    // The session goes before the host it reports to, the window's view of
    // it before the session, the agent's client after the session.
    browser_.reset();
    // The resets are spelled out so that the order does not depend on how the members are
    // declared. The session holds plain pointers to the agent's client from ShareLine, so the
    // client has to outlive it.
    session_.reset();
    // A child of the window would be deleted later, by Qt's own destructor. It goes here so that
    // the notifier has stopped watching the socket before the client that owns the socket is
    // destroyed.
    delete agentEvents_;
    // No temporary file is told to a client that has gone.
    if (agent_)
        WatchTempFiles(nullptr);
    agent_.reset();
}

void TForm1::ShareLine(std::unique_ptr<TAgentClient> agent)
{
    // The window owns the client, while the session and the temporary file watch get plain
    // pointers to it. The program calls this before FormCreate, so that the first connection
    // already goes through the agent.
    agent_ = std::move(agent);
    agent_->Program = "LinkbenchPc";
    // A wait for the line ends as the job it is part of, or the window, does.
    agent_->Cancelled = [this] { return closing_ || host_->ProgressDialog().JobCancelled(); };
    agent_->OnWaiting = [this](const std::string& text) {
        ConnectionLog(text);
        // The panel in the middle says it too: nothing is connecting.
        if (waiting_ > 0)
            Panel1->setText(QString::fromUtf8(text));
    };
    agent_->OnChanged = [this](const TDeviceChanges& changes) { OthersChanged(changes); };
    session_->SetLineSource(agent_.get());
    session_->SetTurns(agent_.get());
    WatchTempFiles(agent_.get());
}

// Uses RunCommand again, which is possible because the command that failed has already released
// busy_. An error in reopening is sorted there like any other.
void TForm1::ReconnectAfterAgent(const std::string& failure)
{
    // Not the device: the agent that lent the line has ended (over TCP/IP
    // the line with it, which the failure may name instead). A new one is
    // started as the next command would, and the window stays where it was.
    if (failure != kAgentEnded)
        Form4->Append(failure);
    RunCommand({}, [this] { session_->EnsureOpen(); });
    // Written last on purpose. The end of the command above puts the connection's state in the
    // status bar, and this text then takes its place, so the user can read why the line was
    // interrupted.
    ConnectionLog(kAgentEnded);
}

void TForm1::ServeAgentEvents()
{
    if (!agent_)
        return;
    // The agent's socket goes with it, while a device lost leaves it be.
    const bool connected = agent_->EventFd() >= 0;
    // Only a change from an open socket to none during this call counts as the agent's end, so a
    // client that was not connected before raises no flag. The flag stays set until the next
    // command reads it to interpret a failure, or succeeds and clears it.
    agent_->ServeEvents();
    if (connected && agent_->EventFd() < 0)
        agentEnded_ = true;
}

void TForm1::ServeAgent()
{
    if (!agent_ || Busy())
        return;
    // Events come first because serving them may close the socket; the descriptor is read only
    // afterwards and the notifier fitted to it. If the descriptor was 12 and is now -1, the
    // notifier is removed and none is made; if it is now 15, a new one is made for 15.
    ServeAgentEvents();
    // A new agent is a new socket; none while there is no agent.
    const int fd = agent_->EventFd();
    if (agentEvents_ && agentEvents_->socket() != fd) {
        agentEvents_->setEnabled(false);
        // Deleted later, not at once, since this can be running inside the notifier's own
        // activated signal, by way of AgentSaid.
        agentEvents_->deleteLater();
        agentEvents_ = nullptr;
    }
    if (!agentEvents_ && fd >= 0) {
        agentEvents_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(agentEvents_, &QSocketNotifier::activated, this, Guarded(this, &TForm1::AgentSaid));
    }
    if (agentEvents_)
        agentEvents_->setEnabled(true);
}

void TForm1::AgentSaid()
{
    // A command's own waits take in what comes while it runs; it is served
    // once the command has ended.
    if (Busy()) {
        // The notifier keeps firing as long as unread data lies on the socket. Left on, it would
        // call this again and again during the command; ServeAgent turns it back on.
        agentEvents_->setEnabled(false);
        return;
    }
    ServeAgent();
}

void TForm1::OthersChanged(const TDeviceChanges& changes)
{
    if (!session_->Connected())
        return;
    // The shown folder is refreshed and the others only forgotten. With folders A and B changed
    // while A is shown, B is dropped from the browser and read again when next opened, and A gets
    // one deferred refresh however many changes named it.
    const std::string& shown = browser_->CurrentPath();
    bool shownChanged = changes.Everything;
    // The root's path is given, so that after a change of everything no listing from before is
    // taken up again.
    if (changes.Everything)
        browser_->Forget("\\");
    for (const std::string& folder : changes.Folders) {
        if (SameText(folder, shown))
            shownChanged = true;
        else
            browser_->Forget(folder); // listed anew when it is shown
    }
    // As after a command of the window's own: the selection, the current
    // row and the sort stay.
    if (shownChanged)
        StartDeferredRefresh();
}

// ---- building the window ---------------------------------------------------

void TForm1::CreateActions()
{
    // Makes one action owned by the window. The handler is either a member function or a lambda,
    // told apart at compile time. Both are wrapped in Guarded, so an error thrown by a command is
    // shown and does not pass through Qt's signal delivery.
    const auto action = [this](const char* name, const QString& caption, auto handler,
                               const QKeySequence& shortcut = {}) {
        auto* item = new QAction(caption, this);
        item->setObjectName(name);
        item->setShortcut(shortcut);
        const auto run = [this, handler] {
            if constexpr (std::is_member_function_pointer_v<decltype(handler)>)
                (this->*handler)();
            else
                handler();
        };
        connect(item, &QAction::triggered, this, Guarded(run));
        return item;
    };
    Delete1 = action("Delete1", "&Delete", &TForm1::Delete1Click);
    Property1 =
        action("Property1", "P&roperties", &TForm1::Property1Click, QKeySequence(Qt::ALT | Qt::Key_Return));
    Reconnect1 =
        action("Reconnect1", "(R&e)Connect", &TForm1::ToolButton4Click, QKeySequence(Qt::CTRL | Qt::Key_R));
    Rename1 = action("Rename1", "Rena&me", &TForm1::Rename1Click, QKeySequence(Qt::Key_F2));
    // Del, F2 and Alt+Enter act on the list's files only while the list has
    // the focus (a name editor inside it keeps its own Del).
    Delete1->setShortcut(QKeySequence(Qt::Key_Delete));
    // This context takes effect through the widget the action is added to, which is ListView1 in
    // CreateControls. With Qt's default context Del would act on the list's files while the tree
    // or the port choice has the focus.
    for (QAction* item : {Delete1, Property1, Rename1})
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Close1 = action("Close1", "Close", &TForm1::Close1Click, QKeySequence(Qt::CTRL | Qt::Key_Q));
    OpenInFileManager1 =
        action("OpenInFileManager1", "Open in File &Manager", &TForm1::OpenInFileManager1Click,
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));

    Copy1 = action("Copy1", "&Copy", &TForm1::Copy1Click, QKeySequence(Qt::CTRL | Qt::Key_C));
    Pastel1 = action("Pastel1", "&Paste", &TForm1::Pastel1Click, QKeySequence(Qt::CTRL | Qt::Key_V));
    SelectAll1 =
        action("SelectAll1", "Select &All", &TForm1::SelectAll1Click, QKeySequence(Qt::CTRL | Qt::Key_A));
    InvertSelection1 = action("InvertSelection1", "&Invert Selection", &TForm1::InvertSelection1Click);

    Toolbar1 = action("Toolbar1", "&Toolbar", [this] { ToolBar2->setVisible(!ToolBar2->isVisible()); });
    StatusBar1 =
        action("StatusBar1", "Status &Bar", [this] { StatusBar2->setVisible(!StatusBar2->isVisible()); });
    LargeIcons1 = action("LargeIcons1", "Lar&ge Icons", [this] { SetViewStyle(LargeIcons1); });
    LargeIcons1->setVisible(false);
    SmallIcons1 = action("SmallIcons1", "S&mall Icons", [this] { SetViewStyle(SmallIcons1); });
    List1 = action("List1", "&List", [this] { SetViewStyle(List1); });
    Details1 = action("Details1", "&Details", [this] { SetViewStyle(Details1); });
    // Qt flips a checkable action's mark on each trigger, whatever the command did. The marks are
    // therefore only a display: View1Click sets them from the widgets' real state each time the
    // menu opens.
    for (QAction* item : {Toolbar1, StatusBar1, LargeIcons1, SmallIcons1, List1, Details1})
        item->setCheckable(true);
    Refresh1 = action("Refresh1", "&Refresh", &TForm1::Refresh1Click, QKeySequence(Qt::Key_F5));
    Log1 = action("Log1", "L&og", &TForm1::Log1Click);
    // Ctrl+F3 and Ctrl+F6 sort by name and by size in the two-pane file
    // managers that have sorting keys.
    SortByName1 = action(
        "SortByName1", "Sort by &Name", [this] { SortList(0); }, QKeySequence(Qt::CTRL | Qt::Key_F3));
    SortBySize1 = action(
        "SortBySize1", "Sort by &Size", [this] { SortList(1); }, QKeySequence(Qt::CTRL | Qt::Key_F6));
    for (QAction* item : {SortByName1, SortBySize1})
        item->setCheckable(true);

    Up1 = action("Up1", "&Up", &TForm1::Up1Click);
    Up1->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Up), QKeySequence(Qt::Key_Backspace)});
    Up1->setToolTip("Show the parent folder");
    ShowFolder1 = action("ShowFolder1", "&Open Folder", &TForm1::ShowFolder1Click);
    ShowFolder1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // With WidgetShortcut the keys work only while the widget holding the action has the focus,
    // here the tree. Return in the list or in a name editor must not list the folder again.
    ShowFolder1->setShortcutContext(Qt::WidgetShortcut);
    ShowFolder1->setToolTip("Show the folder in the list");
    PopupMenuKey1 = action("PopupMenuKey1", "Open the &Menu", &TForm1::PopupMenuKey1Click);
    PopupMenuKey1->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    PopupMenuKey1->setShortcutContext(Qt::WidgetShortcut);
    PopupMenuKey1->setToolTip("Open the file list's popup menu");

    Upgradecalculator1 = action("Upgradecalculator1", "&Upgrade remote device", &TForm1::ToolButton5Click);
    KeyboardInput1 = action("KeyboardInput1", "&Keyboard input", &TForm1::KeyboardInput1Click);
    Healp1 = action("Healp1", "&Help", &TForm1::Healp1Click, QKeySequence(Qt::Key_F1));
    Screencapture1 = action("Screencapture1", "&Screen capture", &TForm1::ToolButton2Click,
                            QKeySequence(Qt::CTRL | Qt::Key_S));
    About1 = action("About1", "&About", &TForm1::About1Click);

    Delete2 = action("Delete2", "&Delete", &TForm1::Delete1Click);
    Property2 = action("Property2", "P&roperties", &TForm1::Property1Click);
    Rename2 = action("Rename2", "Rena&me", &TForm1::Rename1Click);
    // A popup's keys are only shown: the popup belongs to no window, the
    // menu bar's commands act on them.
    Delete2->setShortcut(QKeySequence(Qt::Key_Delete));
    Property2->setShortcut(Property1->shortcut());
    Rename2->setShortcut(Rename1->shortcut());
    Copy2 = action("Copy2", "&Copy", &TForm1::Copy1Click);
    Pastel2 = action("Pastel2", "&Paste", &TForm1::Pastel1Click);
    Refresh2 = action("Refresh2", "&Refresh", &TForm1::Refresh1Click);

    SaveToFolder1 = action("SaveToFolder1", "Save to &Folder…", &TForm1::SaveToFolder1Click,
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    SendFiles1 =
        action("SendFiles1", "Se&nd Files…", &TForm1::SendFiles1Click, QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveToFolder2 = action("SaveToFolder2", "Save to &Folder…", &TForm1::SaveToFolder1Click);
    SendFiles2 = action("SendFiles2", "Se&nd Files…", &TForm1::SendFiles1Click);
    TreeCopy = action("TreeCopy", "&Copy", &TForm1::CopyFolder);
    // Works on the tree's current folder and takes the root as well, unlike TreeCopy, which goes
    // through TreeFolderPath and refuses it. An empty path means that no folder is current.
    TreeSaveToFolder = action("TreeSaveToFolder", "Save to &Folder…", [this] {
        if (const std::string path = Folders->PathOf(TreeView1->currentIndex()); !path.empty())
            SaveToFolder({path});
    });
}

void TForm1::CreateMenus()
{
    Files1 = menuBar()->addMenu("&File");
    Files1->setObjectName("Files1");
    Files1->addActions({Delete1, Property1});
    Files1->addSeparator();
    Files1->addActions({SaveToFolder1, SendFiles1});
    Files1->addSeparator();
    Files1->addAction(Reconnect1);
    Files1->addAction(OpenInFileManager1);
    Files1->addSeparator();
    Files1->addAction(Close1);
    // The aboutToShow signal comes before the menu is painted, so Files1Click can set Properties
    // by the selection of that moment.
    connect(Files1, &QMenu::aboutToShow, this, Guarded(this, &TForm1::Files1Click));

    Edit1 = menuBar()->addMenu("&Edit");
    Edit1->setObjectName("Edit1");
    Edit1->addActions({Copy1, Pastel1, Rename1});
    Edit1->addSeparator();
    Edit1->addActions({SelectAll1, InvertSelection1});

    View1 = menuBar()->addMenu("&View");
    View1->setObjectName("View1");
    View1->addActions({Toolbar1, StatusBar1});
    View1->addSeparator();
    View1->addActions({LargeIcons1, SmallIcons1, List1, Details1});
    View1->addSeparator();
    View1->addActions({SortByName1, SortBySize1});
    View1->addSeparator();
    View1->addAction(Refresh1);
    View1->addSeparator();
    View1->addAction(Log1);
    connect(View1, &QMenu::aboutToShow, this, Guarded(this, &TForm1::View1Click));

    Go1 = menuBar()->addMenu("&Go");
    Go1->setObjectName("Go1");
    Go1->addAction(Up1);

    Tools1 = menuBar()->addMenu("&Tools");
    Tools1->setObjectName("Tools1");
    Tools1->addActions({Screencapture1, Upgradecalculator1, KeyboardInput1});

    Help1 = menuBar()->addMenu("&Help");
    Help1->setObjectName("Help1");
    Help1->addAction(Healp1);
    Help1->addAction(About1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // The popup has actions of its own beside the menu bar's, because PopupMenu1Popup enables them
    // by the selection, while Copy1, Delete1 and the others there follow the connection alone.
    PopupMenu1->addActions({Delete2, Property2, Rename2});
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({Copy2, Pastel2});
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({SaveToFolder2, SendFiles2});
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(Refresh2);

    TreePopupMenu = new QMenu(this);
    TreePopupMenu->setObjectName("TreePopupMenu");
    TreePopupMenu->addActions({TreeCopy, TreeSaveToFolder});
}

void TForm1::CreateControls()
{
    ToolBar2 = addToolBar("Toolbar");
    ToolBar2->setObjectName("ToolBar2");
    ToolBar2->setAccessibleName("Toolbar");
    ToolBar2->setMovable(false);
    ToolBar2->setIconSize(QSize(16, 16));
    Label1 = new QLabel("  Connect using:", ToolBar2);
    Label1->setObjectName("Label1");
    ToolBar2->addWidget(Label1);
    ComboBox1 = new QComboBox(ToolBar2);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setToolTip("Select a comm port");
    // Named by its label, as a screen reader reads a labelled field.
    ComboBox1->setAccessibleName("Connect using");
    ComboBox1->setAccessibleDescription("Select a comm port");
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ComboBox1->setMinimumContentsLength(8);
    Label1->setBuddy(ComboBox1);
    ToolBar2->addWidget(ComboBox1);
    // The activated signal comes from the user's choice only, not from setCurrentIndex or
    // setCurrentText. Code that changes the choice itself has to call ComboBox1Change afterwards,
    // as FormCreate, ToolButton4Click and OpenInFileManager1Click do.
    connect(ComboBox1, &QComboBox::activated, this, Guarded(this, &TForm1::ComboBox1Change));
    QAction* reconnect = ReconnectTool = ToolBar2->addAction(AppIcon(TIconId::Plug), "Reconnect");
    connect(reconnect, &QAction::triggered, this, Guarded(this, &TForm1::ToolButton4Click));
    reconnect->setToolTip("Reconnect");
    ToolButton4 = qobject_cast<QToolButton*>(ToolBar2->widgetForAction(reconnect));
    ToolButton4->setObjectName("ToolButton4");
    ToolButton4->setAccessibleName("Reconnect");
    QAction* capture = CaptureTool = ToolBar2->addAction(AppIcon(TIconId::Camera), "Screen capture");
    connect(capture, &QAction::triggered, this, Guarded(this, &TForm1::ToolButton2Click));
    capture->setToolTip("Screen capture");
    ToolButton2 = qobject_cast<QToolButton*>(ToolBar2->widgetForAction(capture));
    ToolButton2->setObjectName("ToolButton2");
    ToolButton2->setAccessibleName("Screen capture");
    // The toolbar's own button for what does not fit, which has no text.
    if (auto* more = ToolBar2->findChild<QToolButton*>("qt_toolbar_ext_button"))
        more->setAccessibleName("More tools");

    Folders = new TDeviceTreeModel(
        "Orvane Tessel", FolderIcon(), [this](const std::string& path) { return MakeFolderDragData(path); },
        this);
    Folders->setObjectName("Folders");
    // A folder opened that was never listed is listed once the opening is over.
    connect(Folders, &TDeviceTreeModel::folderWanted, this, Guarded([this](const QModelIndex& node) {
                // Listing adds nodes to the model, which must not happen while the view is still
                // handling the expansion. The persistent index follows the node until the timer
                // fires and turns invalid if the node has been removed, in which case nothing is
                // listed.
                QTimer::singleShot(0, this, Guarded([this, node = QPersistentModelIndex(node)] {
                                       if (node.isValid())
                                           ListFolders(node);
                                   }));
            }));
    TreeView1 = new QTreeView;
    TreeView1->setObjectName("TreeView1");
    TreeView1->setModel(Folders);
    TreeView1->setAccessibleName("Folders");
    TreeView1->setHeaderHidden(true);
    TreeView1->setIndentation(19);
    TreeView1->setIconSize(QSize(16, 16));
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setMouseTracking(true); // hot tracking
    TreeView1->setDragDropMode(QAbstractItemView::DragOnly);
    TreeView1->setDefaultDropAction(Qt::CopyAction);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView1, &QWidget::customContextMenuRequested, this, Guarded([this](const QPoint& at) {
                if (const QModelIndex node = TreeView1->indexAt(at); node.isValid())
                    TreeView1->setCurrentIndex(node);
                // The root is no folder of its own to copy.
                TreeCopy->setEnabled(!TreeFolderPath().empty() && !Busy());
                // Set on each opening, since whether a folder can be copied depends on the node
                // clicked. The root may be saved to a folder, so here only a running command
                // counts.
                TreeSaveToFolder->setEnabled(!Busy());
                TreePopupMenu->exec(TreeView1->viewport()->mapToGlobal(at));
            }));
    // A node made current by a command (a refresh, a new connection) is
    // shown by that command.
    connect(TreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            Guarded([this](const QModelIndex& current) { TreeView1Change(current); }));
    TreeView1->addAction(ShowFolder1);

    // One icon for each index from 0 to kIconCount - 1, so that an entry's Kind can be used
    // directly as the position in this vector.
    std::vector<QIcon> kindIcons;
    for (int kind = 0; kind < kIconCount; ++kind)
        kindIcons.push_back(AppIcon(kind));
    ListItems = new TFileListModel(
        std::move(kindIcons), [this](const std::vector<TSelectedFile>& files) { return MakeDragData(files); },
        this);
    ListItems->setObjectName("ListItems");
    connect(ListItems, &TFileListModel::filesDropped, this,
            Guarded([this](const std::vector<std::string>& paths) { DropFiles(paths); }));
    connect(ListItems, &TFileListModel::nameEdited, this, Guarded([this](int row, const QString& newName) {
                // Renamed once the editor has closed.
                QTimer::singleShot(
                    0, this, Guarded([this, row = QPersistentModelIndex(ListItems->index(row, 0)), newName] {
                        // The row is one of ListItems, not of the sorted ListOrder, and
                        // ListView1Edited expects it so. If the list was refilled before the timer
                        // fired, the index is invalid and the edit is dropped instead of renaming
                        // whichever file has that row now.
                        if (row.isValid())
                            ListView1Edited(row.row(), newName);
                    }));
            }));
    ListOrder = new TFileListOrder(this);
    ListOrder->setObjectName("ListOrder");
    ListOrder->setSourceModel(ListItems);

    ListDetails = new QTreeView;
    ListDetails->setObjectName("ListDetails");
    ListDetails->setRootIsDecorated(false);
    ListDetails->setUniformRowHeights(true);
    ListDetails->setAllColumnsShowFocus(true);
    ListDetails->setModel(ListOrder);
    // The names take the room a wider window gives; the sizes stay beside them.
    QHeaderView* header = ListDetails->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->resizeSection(1, 90);
    header->setSectionsMovable(false);
    // The header's own clicks turn its indicator; the list follows it. No
    // indicator: the device's order.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Every way of sorting passes through this signal: header clicks, the View menu through
    // SortList, ShowNode's reset and DeferredRefresh's restoring. ApplyListSort is thus the one
    // place that sorts the proxy and remembers the order.
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            Guarded([this](int column, Qt::SortOrder order) { ApplyListSort(column, order); }));
    // Before the view asks for its accessible interface, so it gets one item per row.
    static const bool oneItemPerRow = [] {
        QAccessible::installFactory(&TFileIconsAccessible::Factory);
        return true;
    }();
    (void)oneItemPerRow;
    ListIcons = new QListView;
    ListIcons->setObjectName("ListIcons");
    ListIcons->setModel(ListOrder);
    // Both views share one selection, so a change of view style keeps the selected files and
    // SelectedRows can read it from ListDetails. It has to follow both setModel calls, as setModel
    // gives a view a new selection model.
    ListIcons->setSelectionModel(ListDetails->selectionModel());
    ListIcons->setMovement(QListView::Static);
    ListIcons->setResizeMode(QListView::Adjust);
    ListIcons->setWrapping(true);
    ListIcons->setUniformItemSizes(true);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(ListDetails), static_cast<QAbstractItemView*>(ListIcons)}) {
        view->setAccessibleName("Files");
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        new TSlowClickRename(*view);
        view->setIconSize(QSize(16, 16));
        view->setDragDropMode(QAbstractItemView::DragDrop);
        view->setDefaultDropAction(Qt::CopyAction);
        view->setDropIndicatorShown(false);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                Guarded([this, view](const QPoint& at) { ShowListPopup(view, at); }));
        // Lets eventFilter see Del, Ctrl+K and Ctrl+M before the view uses them, for its search by
        // typing for instance.
        view->installEventFilter(this);
        view->setItemDelegate(new TNameDelegate(view));
        view->addAction(PopupMenuKey1);
    }
    ListView1 = new QStackedWidget;
    ListView1->setObjectName("ListView1");
    ListView1->setAccessibleName("Files");
    ListView1->addWidget(ListDetails);
    ListView1->addWidget(ListIcons);
    // The actions go on the stack and not on each view, so their shortcuts work for whichever of
    // the two views inside it has the focus.
    ListView1->addActions({Delete1, Property1, Rename1});

    Splitter1 = new QSplitter(Qt::Horizontal);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(3);
    Splitter1->setOpaqueResize(true);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(TreeView1);
    Splitter1->addWidget(ListView1);
    Splitter1->setStretchFactor(1, 1);
    // The two widths add up to the window's initial 640. With the stretch factor above, room
    // gained by a wider window goes to the list and the tree keeps its width.
    Splitter1->setSizes({180, 460});

    auto* area = new QWidget;
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);
    setCentralWidget(area);

    // A child of the central area but in no layout, so it floats over the tree and list without
    // moving them. TWait positions and raises it.
    Panel1 = new QLabel(kWaitPanelText, area);
    Panel1->setObjectName("Panel1");
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setWordWrap(true);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    Panel1->setAutoFillBackground(true);
    Panel1->resize(185, 81);
    Panel1->hide();

    StatusBar2 = statusBar();
    StatusBar2->setObjectName("StatusBar2");
    StatusBar2->setAccessibleName("Status bar");
    StatusBar2->setSizeGripEnabled(true);
    StatusText = new QLabel;
    StatusText->setObjectName("StatusText");
    StatusText->setMinimumWidth(100);
    StatusBar2->addWidget(StatusText, 1);
    CreateListSummary();

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // The timer repeats; it is not single-shot. If it fires during a command, Refresh1Click
    // returns before it can stop the timer, and the refresh is tried again a second later until it
    // gets through.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, Guarded(this, &TForm1::DeferredRefresh));

    // Comes last because it ends in View1Click, which reads the toolbar, the status bar and both
    // list views.
    SetViewStyle(Details1);
}

void TForm1::CreateListSummary()
{
    auto* summary = new QLabel;
    summary->setObjectName("StatusCount");
    summary->setAccessibleName("Items");
    StatusBar2->addPermanentWidget(summary);
    // Counted once the list has settled: a folder of thousands fills row by row.
    auto* due = new QTimer(summary);
    due->setSingleShot(true);
    due->setInterval(0);
    connect(due, &QTimer::timeout, this, Guarded([this, summary] {
                // Items are counted from the source model and the selection through the sorted
                // proxy, which changes nothing in the sums. With files of 100, 200 and 300 bytes
                // and the last two selected, this gives 3 items of 600 bytes and 2 selected of
                // 500.
                TListCounts counts;
                counts.Items = static_cast<std::size_t>(ListItems->rowCount());
                for (int row = 0; row < ListItems->rowCount(); ++row)
                    counts.ItemBytes += ListItems->index(row, 0).data(TFileListModel::SizeRole).toLongLong();
                for (const TSelectedFile& file : SelectedFiles()) {
                    ++counts.Selected;
                    counts.SelectedBytes += file.Size;
                }
                summary->setText(QString::fromStdString(ListSummaryText(counts)));
            }));
    // Restarting a timer that is already due only replaces it, so a burst of signals leads to a
    // single count. The timer is also the connections' context, so they end with it.
    const auto recountOn = [due](auto* sender, auto signal) {
        connect(sender, signal, due, Guarded([due] { due->start(); }));
    };
    recountOn(ListItems, &QAbstractItemModel::rowsInserted);
    recountOn(ListItems, &QAbstractItemModel::rowsRemoved);
    recountOn(ListItems, &QAbstractItemModel::modelReset);
    recountOn(ListDetails->selectionModel(), &QItemSelectionModel::selectionChanged);
}

void TForm1::FormCreate(const TWindows& windows)
{
    // The other windows are known from here on, and commands such as screen capture, properties
    // and the TCP/IP address question need them. FormCreate must therefore run before the user can
    // reach any of these.
    windows_.emplace(windows);
    connect(&windows.ScreenCapture, &TForm5::NewScreenRequested, this,
            Guarded(this, &TForm1::ToolButton2Click));
    windows.ScreenCapture.SetErrorDisplay(&TApplication::ShowException);

    BuildPortList();
    ComboBox1->setCurrentIndex(0);
    // A device that does not answer at the start must not end the program: the error is shown, and
    // the caller goes on to show the window, from which the user can reconnect.
    try {
        ComboBox1Change();
    } catch (const std::exception& error) {
        TApplication::ShowException(error);
    }
}

void TForm1::BuildPortList()
{
    // The fixed entries are recognised by their text in RequestFor and ComboBox1Change, and
    // everything else is taken for a serial port's name. With two ports found the list has five
    // entries, with "Auto" at index 0, where FormCreate expects it.
    ComboBox1->clear();
    ComboBox1->addItem("Auto");
    for (const std::string& port : SerialPortsInProbeOrder())
        ComboBox1->addItem(QString::fromStdString(port));
    ComboBox1->addItem("TCP/IP");
    ComboBox1->addItem(kDisconnect);
}

// ---- connecting and browsing -------------------------------------------------

void TForm1::ProcessPaintsOnce()
{
    // The user's input waits until the operation has ended.
    host_->KeepPainting();
}

void TForm1::ConnectionLog(const std::string& text)
{
    Form4->Append(text);
    StatusText->setText(QString::fromUtf8(text));
    // Painted at once, because messages arrive while connecting blocks the event loop; otherwise
    // only the last of them would be seen.
    ProcessPaintsOnce();
}

// Sets what can be used from two facts, connected and idle. File commands need both; connecting,
// the tools and the file manager need only an idle window, so that they can be tried without a
// device. It is called whenever either fact may have changed.
void TForm1::UpdateActions()
{
    const bool connected = session_ && session_->Connected();
    const bool idle = busy_ == 0;
    // The views depend on the connection alone. Disabling them during a command would make
    // RunCommand's check for a device fail each time, and would take the keyboard focus from the
    // list.
    for (QWidget* control : {static_cast<QWidget*>(ListView1), static_cast<QWidget*>(TreeView1)})
        control->setEnabled(connected);
    for (QAction* item :
         {Delete1, Rename1, Refresh1, Pastel1, Copy1, Delete2, Rename2, Refresh2, Pastel2, Copy2, Up1,
          ShowFolder1, SaveToFolder1, SendFiles1, SaveToFolder2, SendFiles2, TreeCopy, TreeSaveToFolder})
        item->setEnabled(connected && idle);
    for (QAction* item : {Reconnect1, OpenInFileManager1, Upgradecalculator1, KeyboardInput1, Screencapture1,
                          ReconnectTool, CaptureTool})
        item->setEnabled(idle);
    ListItems->SetAcceptsDrops(connected && idle);
}

void TForm1::ShowRestingStatus()
{
    if (!session_)
        return;
    // A transfer's "Copying NAME" is over once the command is, and a state
    // shown before is replaced by the one now; the connection's own last
    // message (why nothing answered) stays.
    const QString shown = StatusText->text();
    // With a device connected the state is written in any case. Without one, only an empty line,
    // the state shown last and the two transfer texts are replaced, so a transfer message that
    // begins with other words would stay there after the connection is gone.
    if (session_->Connected() || shown.isEmpty() || shown == statusShown_ || shown.startsWith("Copying ") ||
        shown.startsWith("Requesting "))
        ShowConnectionStatus();
}

void TForm1::ToolButton4Click()
{
    // After a mount let go of the line, Reconnect goes back to the choice
    // made before it.
    if (!choiceBeforeMount_.isEmpty() && ComboBox1->currentText() == kDisconnect)
        ComboBox1->setCurrentText(choiceBeforeMount_);
    // Remembered for one Reconnect only. If "TCP/IP" was chosen before the mount, the first
    // Reconnect returns to it; when the user later picks "disconnect" by hand, Reconnect leaves
    // that choice alone.
    choiceBeforeMount_.clear();
    ComboBox1Change();
}

void TForm1::OpenInFileManager1Click()
{
    // Not run through RunCommand, because the callback below calls ComboBox1Change to release the
    // line, and that returns at once while a command is running.
    const TSessionStatus status = session_->Status();
    const bool open = status.State == TSessionState::Connected || status.State == TSessionState::UpgradeMode;
    const QString choice = ComboBox1->currentText();
    // The first argument says what to mount: nothing when no device is open, "TCP/IP" for a
    // network connection, else the name of the place. The callback gives up the window's own line,
    // which matters only when no agent shares it.
    const TFolderOpening opening =
        OpenInFileManager(!open        ? ""
                          : status.Tcp ? "TCP/IP"
                                       : status.Place,
                          windows_->Address.Edit1->text().toStdString(), session_->Request().Legacy, [&] {
                              // On a shared line the mount is one more of the
                              // agent's programs, and the window stays.
                              if (agent_)
                                  return;
                              // The mount takes the line over; Reconnect takes it back.
                              choiceBeforeMount_ = choice;
                              ComboBox1->setCurrentText(kDisconnect);
                              ComboBox1Change();
                          });
    if (opening.MountedNow)
        Form4->Append("Mounted the device on " + opening.MountPoint);
    if (!opening.Shown)
        ShowMountedFolder(opening.MountPoint);
}

void TForm1::ShowMountedFolder(const std::string& mountPoint)
{
    const QString path = QString::fromStdString(mountPoint);
    Form4->Append("No file manager opened " + mountPoint);
    QMessageBox box(QMessageBox::Information, kApplicationTitle,
                    "No file manager could be opened. The device's files are mounted on:\n" + path,
                    QMessageBox::NoButton, this);
    box.setObjectName("MountedFolderBox");
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* copy = box.addButton("&Copy path", QMessageBox::ActionRole);
    QPushButton* unmount = box.addButton("&Unmount", QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Close);
    box.exec();
    // Closing the box, by its button or with Esc, leaves the folder mounted. Copying the path does
    // so too.
    if (box.clickedButton() == copy) {
        QGuiApplication::clipboard()->setText(path);
    } else if (box.clickedButton() == unmount) {
        // The order counts: the mount has to let go of the line before the window asks for it
        // again through ToolButton4Click, which also brings back the choice made before the mount.
        UnmountFolder(mountPoint);
        Form4->Append("Unmounted " + mountPoint);
        if (!agent_) // the line comes back to the window
            ToolButton4Click();
    }
}

void TForm1::ComboBox1Change()
{
    if (busy_)
        return;
    // A refresh that is due runs first (one waiting for a name's editor
    // would wait for good).
    while (Timer1->isActive() && !EditingName())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    // From here the choice is carried out as one command. An error thrown by OpenConnection skips
    // all the steps that fill the tree, and the helper declared first still updates the actions.
    RunCommand({}, [&] {
        struct TEnableAfter {
            TForm1& form;
            ~TEnableAfter() { form.UpdateActions(); }
        } enableAfter{*this};
        const std::string name = ComboBox1->currentText().toStdString();
        if (name == kDisconnect) {
            // Disconnecting leaves the folders and files listed so far in view; the views are only
            // disabled, by the UpdateActions that follows.
            session_->Close();
            return;
        }
        OpenConnection(name);
        UpdateActions();
        // The tree may still hold the folders of the device connected before, so they are dropped
        // together with the browser's listings before anything of the new one is shown.
        ForgetFolder(Folders->Root());
        // The root is the shown directory from now on, also for the keyboard
        // and for a refresh.
        TreeView1->setCurrentIndex(Folders->Root());
        // Called directly, because the change of the current node just made reaches
        // TreeView1Change while busy_ is set and is ignored. The root is expanded only after this
        // has put its folders below it.
        ShowNode(Folders->Root());
        TreeView1->expand(Folders->Root());
        ShowConnectionStatus();
    });
}

TConnectRequest TForm1::RequestFor(const std::string& name)
{
    if (name == "Auto")
        return TConnectRequest::Auto();
    // Any name other than "Auto" and "TCP/IP" is taken as a serial port. The "disconnect" entry
    // does not get here, as ComboBox1Change returns before asking for a request.
    if (name != "TCP/IP")
        return TConnectRequest::Serial(name);
    // Choosing the open network connection again keeps it, as choosing the
    // open port does.
    if (session_->IsOpen() && session_->Status().Tcp)
        return session_->Request();
    QString address;
    if (!windows_->Address.AskAddress(address))
        session_->RefuseAddress(address.toStdString());
    return TConnectRequest::Tcp(address.toStdString());
}

void TForm1::OpenConnection(const std::string& name)
{
    // A port that cannot be used is named with the reason, and so is every
    // port "Auto" passed over.
    try {
        session_->Open(RequestFor(name));
        session_->CheckUsable();
    } catch (const TDeviceError& failure) {
        // The tree of the former connection is emptied, so that no folders are offered that the
        // session can no longer read. The error is then thrown on as a TError whose text joins the
        // reason and the hint.
        ForgetFolder(Folders->Root());
        throw TError("Error (" + OneText({failure.what(), failure.Hint}) + ")");
    }
}

void TForm1::ForgetFolder(const QModelIndex& node)
{
    // The path is read while the node is intact, before Clear changes the tree. Listing and nodes
    // go together; with only the nodes gone, the next listing could be filled from what the
    // browser still held.
    browser_->Forget(Folders->PathOf(node));
    const TBusy busy(*this); // the tree's selection moves while nodes go
    Folders->Clear(node);
}

void TForm1::TreeView1Change(const QModelIndex& node)
{
    // While a command runs this does nothing, which is what lets Refresh1Click and ComboBox1Change
    // move the current node without the folder being listed twice.
    RunCommand({}, [&] { ShowNode(node); });
}

void TForm1::ShowNode(const QModelIndex& node)
{
    // A folder listed comes in the device's order until the user sorts it.
    ListDetails->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // The list is emptied before the device is asked. If the listing fails, the user sees an empty
    // list and not the files of the folder shown before under the new folder's name.
    ListItems->SetRows({});
    if (!node.isValid())
        return;
    // Show is used here and Listing in ListFolders: this call is for the folder whose files fill
    // the list, the other only fetches the subfolders of a node opened in the tree.
    ShowListing(node, browser_->Show(Folders->PathOf(node)));
    ShowConnectionStatus();
}

void TForm1::ListFolders(const QModelIndex& node)
{
    if (Folders->Listed(node))
        return;
    RunCommand({}, [&] { AddFolders(node, browser_->Listing(Folders->PathOf(node))); });
}

void TForm1::AddFolders(const QModelIndex& node, const TListingView& listing)
{
    Folders->AddFolders(node, listing.Folders);
}

void TForm1::ShowListing(const QModelIndex& node, const TListingView& listing)
{
    AddFolders(node, listing);
    ListItems->SetRows(listing.Items);
}

void TForm1::Refresh1Click()
{
    // A refresh that comes due while another operation runs waits for it.
    RunCommand({}, [&] {
        // Stopped inside the command, so only a refresh that really runs cancels the one that is
        // due.
        Timer1->stop();
        TreeView1->setFocus();
        // Persistent, because ForgetFolder removes nodes from the tree and a plain index must not
        // be kept across that. With no current node the index is invalid, and ShowNode just
        // empties the list.
        const QPersistentModelIndex node = TreeView1->currentIndex();
        if (node.isValid()) {
            ForgetFolder(node);
            TreeView1->setCurrentIndex(node);
        }
        ShowNode(node);
        ShowConnectionStatus();
    });
}

bool TForm1::EditingName() const
{
    // The editor is the one widget inside the view that takes the focus.
    const QWidget* focused = QApplication::focusWidget();
    const QAbstractItemView* view = CurrentListView();
    return focused && focused != view && view->isAncestorOf(focused);
}

void TForm1::DeferredRefresh()
{
    // A name being edited is not taken away (another program's change comes
    // at any time): the refresh waits for the editor to close.
    if (EditingName()) {
        StartDeferredRefresh();
        return;
    }
    // Sort order and place are taken first, because ShowNode resets the sort and refills the rows,
    // and Refresh1Click moves the focus to the tree. The sort is put back before the place, so
    // that the final scrolling is done in the final order.
    const int column = sortColumn_;
    const Qt::SortOrder order = sortOrder_;
    const TListPlace place = ListPlace();
    Refresh1Click();
    if (column >= 0)
        ListDetails->header()->setSortIndicator(column, order);
    RestoreListPlace(place);
}

TForm1::TListPlace TForm1::ListPlace() const
{
    TListPlace place;
    const QAbstractItemView* view = CurrentListView();
    // Rows are remembered by the device's own name bytes and not by number, since files may have
    // been added, removed or sorted differently by the time they are looked up. Without a current
    // row the name is empty, which RestoreListPlace takes as none.
    for (const QModelIndex& row : view->selectionModel()->selectedRows())
        place.Selected << row.data(TFileListModel::RawNameRole).toByteArray();
    place.Current = view->currentIndex().siblingAtColumn(0).data(TFileListModel::RawNameRole).toByteArray();
    place.Focused = view->hasFocus();
    return place;
}

void TForm1::RestoreListPlace(const TListPlace& place)
{
    // By name: a renamed row keeps its new name until the listing has it.
    QAbstractItemView* view = CurrentListView();
    QItemSelection selection;
    QModelIndex current;
    for (int row = 0; row < ListOrder->rowCount(); ++row) {
        const QModelIndex index = ListOrder->index(row, 0);
        const QByteArray name = index.data(TFileListModel::RawNameRole).toByteArray();
        // Both columns are selected, as selectedRows counts a row only when it is selected as a
        // whole. A name that is no longer listed matches nothing and simply drops out of the
        // selection.
        if (place.Selected.contains(name))
            selection.select(index, index.siblingAtColumn(1));
        if (!place.Current.isEmpty() && name == place.Current)
            current = index;
    }
    // NoUpdate moves the current row without touching the selection, which is set separately
    // below. The current row can thus be one that is not selected, as it may have been before.
    if (current.isValid())
        view->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    if (!selection.isEmpty())
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (current.isValid())
        view->scrollTo(current);
    if (place.Focused)
        view->setFocus();
}

void TForm1::SortList(int column)
{
    // The same column turns its order round, another starts ascending. Sorted by name ascending,
    // column 0 gives descending, and column 1 gives sizes ascending. Setting the header's
    // indicator is enough, since its signal does the sorting.
    const Qt::SortOrder order =
        column == sortColumn_ && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    ListDetails->header()->setSortIndicator(column, order);
}

void TForm1::ApplyListSort(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    // Column -1 is valid and returns the proxy to the order of its source model, which is the
    // device's.
    ListOrder->sort(column, order);
    // The current item stays in sight wherever the sort moved it.
    if (QAbstractItemView* view = CurrentListView(); view && view->currentIndex().isValid())
        view->scrollTo(view->currentIndex());
}

void TForm1::Up1Click()
{
    // The change of the current node does the listing, through TreeView1Change. At the root the
    // parent is invalid and nothing happens.
    if (const QModelIndex parent = TreeView1->currentIndex().parent(); parent.isValid())
        TreeView1->setCurrentIndex(parent);
}

void TForm1::ShowFolder1Click()
{
    // Lists the folder even if it is already current, in which case Qt sends no change signal. The
    // index is persistent because the listing adds nodes to the tree before expand uses it.
    const QPersistentModelIndex node = TreeView1->currentIndex();
    if (!node.isValid())
        return;
    TreeView1Change(node);
    TreeView1->expand(node);
}

void TForm1::StartDeferredRefresh()
{
    // Starting a running timer restarts it, so requests close together become one refresh. Asked
    // at 0.0 and again at 0.6 seconds, the list is read once, at about 1.6 seconds.
    Timer1->start();
}

bool TForm1::RefreshPending() const
{
    return Timer1->isActive();
}

void TForm1::View1Click()
{
    // The marks are read from the widgets, so they are right however the state came about. Small
    // icons and list both use ListMode and differ only in flow: left to right for the first, top
    // to bottom for the second.
    Toolbar1->setChecked(ToolBar2->isVisible());
    StatusBar1->setChecked(StatusBar2->isVisible());
    const bool details = ListView1->currentWidget() == ListDetails;
    LargeIcons1->setChecked(!details && ListIcons->viewMode() == QListView::IconMode);
    SmallIcons1->setChecked(!details && ListIcons->viewMode() == QListView::ListMode &&
                            ListIcons->flow() == QListView::LeftToRight);
    List1->setChecked(!details && ListIcons->viewMode() == QListView::ListMode &&
                      ListIcons->flow() == QListView::TopToBottom);
    Details1->setChecked(details);
    SortByName1->setChecked(sortColumn_ == 0);
    SortBySize1->setChecked(sortColumn_ == 1);
}

void TForm1::SetViewStyle(QAction* style)
{
    // A view that is hidden by the stack loses the keyboard focus, so whether it had it is noted
    // before the change and handed to the new view after it.
    QWidget* focused = ListView1->currentWidget();
    const bool hadFocus = focused && focused->hasFocus();
    if (style == Details1) {
        ListView1->setCurrentWidget(ListDetails);
    } else {
        const bool large = style == LargeIcons1;
        ListIcons->setViewMode(large ? QListView::IconMode : QListView::ListMode);
        ListIcons->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
        ListIcons->setFlow(style == List1 ? QListView::TopToBottom : QListView::LeftToRight);
        ListIcons->setWrapping(true);
        ListIcons->setMovement(QListView::Static);
        ListView1->setCurrentWidget(ListIcons);
    }
    if (hadFocus)
        ListView1->currentWidget()->setFocus();
    View1Click();
}

QAbstractItemView* TForm1::CurrentListView() const
{
    return qobject_cast<QAbstractItemView*>(ListView1->currentWidget());
}

void TForm1::Close1Click()
{
    close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closed while a job runs, the window cancels the job and stays; once it
    // has ended, a close closes.
    if (Busy() && host_->ProgressDialog().CancelRunning()) {
        event->ignore();
        return;
    }
    // Set before anything else is closed: the agent client's Cancelled callback reads it, and a
    // wait for the shared line then ends instead of holding up the window.
    closing_ = true;
    // An error in saving the positions or closing the session is shown by Guarded and does not
    // stop the window from closing. If a command still runs, the session is left to the
    // destructor.
    Guarded([this] {
        windowPosSave_->SavePositions();
        // A command still running has the line; it lets go when it ends.
        if (!Busy())
            session_->Close();
    })();
    Form4->close();
    event->accept();
}

// ---- the list's rows -----------------------------------------------------------

QStringList TForm1::ListCaptions() const
{
    QStringList captions;
    for (int row = 0; row < ListOrder->rowCount(); ++row)
        captions << ListOrder->index(row, 0).data().toString();
    return captions;
}

QModelIndexList TForm1::SelectedRows() const
{
    QModelIndexList rows;
    const QItemSelectionModel* selection = ListDetails->selectionModel();
    // Walks the rows in the order shown, so copies, drags and deletions follow what the user sees
    // and not the order of the clicks. A row counts as selected also when only its name cell is.
    for (int row = 0; row < ListOrder->rowCount(); ++row) {
        const QModelIndex index = ListOrder->index(row, 0);
        if (selection->isRowSelected(row, {}) || selection->isSelected(index))
            rows << index;
    }
    return rows;
}

std::vector<TSelectedFile> TForm1::SelectedFiles() const
{
    std::vector<TSelectedFile> files;
    // The name comes from the raw role, because the device has to be given its own bytes back; the
    // displayed text may differ from them.
    for (const QModelIndex& index : SelectedRows())
        files.push_back({index.data(TFileListModel::RawNameRole).toByteArray().toStdString(),
                         index.data(TFileListModel::SizeRole).toLongLong()});
    return files;
}

void TForm1::SelectAll1Click()
{
    CurrentListView()->selectAll();
}

void TForm1::InvertSelection1Click()
{
    // The range covers both columns of all rows, so toggling keeps rows selected or cleared as a
    // whole: with 2 of 5 selected, the other 3 are afterwards. For an empty list the corners are
    // invalid, and the test below keeps the range from being used.
    const QItemSelection all(ListOrder->index(0, 0), ListOrder->index(ListOrder->rowCount() - 1, 1));
    if (ListOrder->rowCount() > 0)
        ListDetails->selectionModel()->select(all, QItemSelectionModel::Toggle);
}

void TForm1::Files1Click()
{
    Property1->setEnabled(!SelectedFiles().empty());
}

void TForm1::ShowListPopup(QAbstractItemView* view, const QPoint& at)
{
    PopupMenu1Popup();
    // An item view reports the position in its viewport's coordinates, so the viewport and not the
    // view has to map it; otherwise the menu would be off by the header's height in the details
    // view.
    PopupMenu1->exec(view->viewport()->mapToGlobal(at));
}

void TForm1::PopupMenuKey1Click()
{
    // At the current item when it is in sight, else at the list's corner.
    QAbstractItemView* view = CurrentListView();
    // The rectangle is in viewport coordinates, as ShowListPopup expects. It is empty without a
    // current item and lies outside the viewport when the item is scrolled away; both cases use
    // the corner.
    const QRect item = view->visualRect(view->currentIndex());
    const bool inSight = item.isValid() && view->viewport()->rect().intersects(item);
    ShowListPopup(view, inSight ? item.bottomLeft() : QPoint(0, 0));
}

void TForm1::PopupMenu1Popup()
{
    const bool selected = !SelectedFiles().empty();
    for (QAction* item : {Copy2, Delete2, Property2, SaveToFolder2})
        item->setEnabled(selected);
    // The name editor works on a single row, so renaming is offered for exactly one file, while
    // the actions above take any number.
    Rename2->setEnabled(SelectedFiles().size() == 1);
    Pastel2->setEnabled(true);
    SendFiles2->setEnabled(true);
    Refresh2->setEnabled(true);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != ListDetails && watched != ListIcons))
        return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Tests the one bit, so Ctrl+K with Shift held counts as well.
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    // While a label is edited its editor has the focus and the key.
    if (key->key() == Qt::Key_Delete && QApplication::focusWidget() == watched) {
        // Run through Guarded because an exception must not leave an event handler through Qt's
        // frames. Returning true ends the key press here, so the view does not handle it as well.
        Guarded(this, &TForm1::DeleteSelected)();
        return true;
    }
    if (key->key() == Qt::Key_K && ctrl) {
        Guarded(this, &TForm1::Kill)();
        return true;
    }
    if (key->key() == Qt::Key_M && ctrl) {
        Guarded(this, &TForm1::ShowEasterEgg)();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- file commands -------------------------------------------------------------

TPrivateStaging& TForm1::Staging()
{
    // Made on first use and kept for the window's life, so that copies, drags and screen pictures
    // share one staging place and files offered to the clipboard stay where they were promised.
    if (!staging_)
        staging_ = std::make_unique<TPrivateStaging>(TempPath());
    return *staging_;
}

void TForm1::Copy1Click()
{
    // The same command serves both panes: the focus decides whether the tree's folder or the
    // list's selected files are copied.
    if (TreeView1->hasFocus())
        return CopyFolder();
    RunCommand({}, [&] {
        const std::vector<TSelectedFile> files = SelectedFiles();
        const TBrowser::TFetched fetched = browser_->Fetch(files, Staging());
        // The clipboard offers the files that arrived, or nothing: never the
        // files of an earlier copy, which a paste would take for these.
        if (!fetched.Paths.empty())
            QGuiApplication::clipboard()->setMimeData(new TFileListMimeData(fetched.Paths));
        else if (!files.empty())
            QGuiApplication::clipboard()->clear();
        // Thrown only after the clipboard has been set, so a partial result is kept. If three of
        // five files arrived, those three can be pasted and the error is shown as well.
        if (fetched.Failure)
            std::rethrow_exception(fetched.Failure);
    });
}

QMimeData* TForm1::DragData()
{
    return ListOrder->mimeData(SelectedRows());
}

QMimeData* TForm1::MakeDragData(const std::vector<TSelectedFile>& files)
{
    // The paths are worked out before anything is fetched, since a drop target wants to know the
    // names early. The list of files is captured by value, because the fetch may come long after
    // this call has returned.
    std::vector<std::string> promised;
    for (const TSelectedFile& file : files)
        if (const std::string path = StagedPathFor(file.Name); !path.empty())
            promised.push_back(path);
    return new TFileListMimeData(
        std::move(promised), [this, files] { return FetchForDrag(files); }, &DragDropped);
}

std::string TForm1::StagedPathFor(const std::string& deviceName)
{
    // A name no local file can have is promised nothing; the fetch says why.
    try {
        return Staging().PathFor(deviceName);
    } catch (const TError&) {
        return {};
    }
}

std::vector<std::string> TForm1::FetchForDrag(const std::vector<TSelectedFile>& files)
{
    // Runs inside the drag, when the drop target asks for the files: an error
    // is shown once the drag is over, and the target gets the files that came.
    const TBusy busy(*this);
    // Only TBusy is used, not RunCommand, which might open a message box in the middle of the
    // drag. Errors are collected here in both forms: reported in the result, or thrown.
    std::exception_ptr failure;
    TBrowser::TFetched fetched;
    try {
        fetched = browser_->Fetch(files, Staging());
        failure = fetched.Failure;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        QTimer::singleShot(0, this, Guarded([this, failure] {
                               // Thrown again only to sort it by type: a cancelled batch gets its
                               // summary in the status bar, and other errors go on to Guarded,
                               // which shows them.
                               try {
                                   std::rethrow_exception(failure);
                               } catch (const TBatchCancelled& batch) {
                                   ShowCancelledBatch(batch.Summary());
                               }
                           }));
    return fetched.Paths;
}

void TForm1::Pastel1Click()
{
    // No wait panel: the progress dialog shows the copies.
    RunCommand({.Wait = false, .NeedsDevice = true}, [&] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        const std::vector<std::string> paths = data ? DroppedFiles(*data) : std::vector<std::string>{};
        if (paths.empty())
            return;
        browser_->Send(paths);
        // Asked for here and not through the Refresh option, so that a paste with no files on the
        // clipboard does not list the folder again.
        StartDeferredRefresh();
    });
}

void TForm1::DropFiles(const std::vector<std::string>& localPaths)
{
    if (localPaths.empty())
        return;
    // The model announces a drop only after it has ended, so the copies and their progress dialog
    // do not hold up the program the files came from.
    RunCommand({.NeedsDevice = true, .Refresh = true}, [&] { browser_->Send(localPaths); });
}

std::string TForm1::TreeFolderPath() const
{
    const std::string path = Folders->PathOf(TreeView1->currentIndex());
    // The root counts as no folder, because it has no name of its own under which a copy could be
    // stored. "\\" gives an empty text; other paths come back unchanged.
    return path == "\\" ? std::string() : path;
}

void TForm1::CopyFolder()
{
    const std::string devicePath = TreeFolderPath();
    if (devicePath.empty())
        return;
    RunCommand({}, [&] {
        // The clipboard offers the folder that arrived whole, or nothing.
        try {
            const std::string folder = browser_->FetchFolder(devicePath, Staging());
            QGuiApplication::clipboard()->setMimeData(
                new TFileListMimeData(std::vector<std::string>{folder}));
        } catch (...) {
            // An earlier copy must not stay on the clipboard when this one fails. The exception is
            // thrown on unchanged, so RunCommand can still tell a cancel from a lost device.
            QGuiApplication::clipboard()->clear();
            throw;
        }
    });
}

QMimeData* TForm1::FolderDragData()
{
    if (Busy())
        return nullptr;
    return Folders->mimeData({TreeView1->currentIndex()});
}

QMimeData* TForm1::MakeFolderDragData(const std::string& devicePath)
{
    std::vector<std::string> promised;
    if (const std::string path = StagedPathFor(SplitDevicePath(devicePath).Name); !path.empty())
        promised.push_back(path);
    return new TFileListMimeData(
        std::move(promised), [this, devicePath] { return FetchFolderForDrag(devicePath); }, &DragDropped);
}

std::vector<std::string> TForm1::FetchFolderForDrag(const std::string& devicePath)
{
    // As FetchForDrag: an error is shown once the drag is over, and the
    // target gets nothing.
    const TBusy busy(*this);
    try {
        // A cancel needs no message and falls through to the empty result. Other errors are
        // queued, because an exception must not pass through the drag that called this.
        return {browser_->FetchFolder(devicePath, Staging())};
    } catch (const TCancelled&) {
    } catch (...) {
        QTimer::singleShot(
            0, this, Guarded([failure = std::current_exception()] { std::rethrow_exception(failure); }));
    }
    return {};
}

void TForm1::SaveToFolder1Click()
{
    std::vector<std::string> devicePaths;
    // The tree's folder is taken when the tree has the focus, the root included; otherwise the
    // selected files, as full device paths. SaveToFolder can then treat files and folders alike.
    if (TreeView1->hasFocus()) {
        if (const std::string path = Folders->PathOf(TreeView1->currentIndex()); !path.empty())
            devicePaths.push_back(path);
    } else {
        for (const TSelectedFile& file : SelectedFiles())
            devicePaths.push_back(browser_->PathOf(file.Name));
    }
    SaveToFolder(devicePaths);
}

void TForm1::SaveToFolder(const std::vector<std::string>& devicePaths)
{
    if (devicePaths.empty())
        return;
    // The dialog is part of the command, so busy_ is set while it is open and no other command can
    // change the connection or the shown folder in between. Leaving the dialog without a choice
    // ends the command with nothing fetched.
    RunCommand({.Wait = false, .NeedsDevice = true}, [&] {
        QFileDialog dialog(this, "Save to Folder", DialogStartFolder(TDialogFolder::SaveTo));
        dialog.setObjectName("SaveToFolderDialog");
        dialog.setAccessibleName("Save to Folder");
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString folder = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
        RememberDialogFolder(TDialogFolder::SaveTo, folder);
        // The folder is passed as the bytes the local file system uses, which encodeName gives,
        // and not as UTF-8 text.
        browser_->SaveTo(devicePaths, QFile::encodeName(folder).toStdString());
    });
}

void TForm1::SendFiles1Click()
{
    // The dialog runs inside the command, so the shown folder cannot change while it is open, and
    // Send goes to the folder named in the title.
    RunCommand({.Wait = false, .NeedsDevice = true, .Refresh = true}, [&] {
        // The title names the device folder the files go to.
        QFileDialog dialog(this, "Send Files to " + QString::fromUtf8(browser_->CurrentPath()),
                           DialogStartFolder(TDialogFolder::Send));
        dialog.setObjectName("SendFilesDialog");
        dialog.setAccessibleName("Send Files");
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        RememberDialogFolder(TDialogFolder::Send, dialog.selectedFiles().constFirst());
        std::vector<std::string> paths;
        for (const QString& file : dialog.selectedFiles())
            paths.push_back(QFile::encodeName(QFileInfo(file).absoluteFilePath()).toStdString());
        browser_->Send(paths);
    });
}

void TForm1::Delete1Click()
{
    DeleteSelected();
}

void TForm1::Rename1Click()
{
    // One file at a time: its name editor in the list.
    const std::vector<TSelectedFile> files = SelectedFiles();
    QAbstractItemView* view = CurrentListView();
    // A selection of several files or a running command leaves the list as it is. SelectedFiles
    // also accepts a row of which only the name is selected, hence the second test below, made on
    // the rows the view itself reports.
    if (files.size() != 1 || Busy() || !view->isEnabled())
        return;
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return;
    view->setFocus();
    view->setCurrentIndex(rows.constFirst());
    view->scrollTo(rows.constFirst());
    // Only opens the editor. The finished text goes to the model, which announces it by
    // nameEdited, and a queued call brings it to ListView1Edited once the editor has closed.
    view->edit(rows.constFirst());
}

void TForm1::DeleteSelected()
{
    // RefreshAfterAny is set because a deletion that fails or is cancelled halfway has already
    // removed some files, and the list has to be read again for that outcome too.
    RunCommand({.NeedsDevice = true, .Refresh = true, .RefreshAfterAny = true}, [&] {
        std::vector<std::string> names;
        for (const TSelectedFile& file : SelectedFiles())
            names.push_back(file.Name);
        browser_->Delete(names);
    });
}

void TForm1::ListView1Edited(int row, const QString& newText)
{
    if (row < 0 || row >= ListItems->rowCount())
        return;
    const std::string newName = newText.toStdString();
    // RunCommand also returns normally when it did not run the body or when the rename was
    // cancelled or the device lost. Only the flag set after Rename shows that the device took the
    // name.
    bool renamed = false;
    RunCommand({.Refresh = true}, [&] {
        browser_->Rename(ListItems->Row(row).Name, newName);
        renamed = true;
    });
    // The row keeps the new name until the refresh lists the directory again.
    if (renamed)
        ListItems->SetName(row, newName);
}

void TForm1::Kill()
{
    RunCommand({.Wait = false}, [&] {
        browser_->Files().Kill();
        // The device's server has stopped: nothing more answers on the line
        // until it is started there again.
        session_->Close();
    });
}

void TForm1::Property1Click()
{
    // Works from the rows already listed and asks the device nothing, so it needs no RunCommand
    // and stays available without a connection.
    const std::vector<TSelectedFile> files = SelectedFiles();
    if (files.empty())
        return;
    windows_->Properties.ShowProperties(EstimateProperties(files));
}

void TForm1::Healp1Click()
{
    OpenHelp();
}

// ---- other windows ---------------------------------------------------------------

void TForm1::ToolButton5Click()
{
    // Each refusal or dismissed dialog returns from the body before Upgrade is called, so nothing
    // has been sent up to that point. The wait panel is off because the command spends its time in
    // dialogs of its own.
    RunCommand({.Wait = false}, [&] {
        TFileService& files = browser_->Files();
        // Over TCP/IP the boot loader cannot be reached: said before asking.
        files.CheckCanUpgrade();
        QMessageBox question(QMessageBox::Question, "Message",
                             "You are about to upgrade your device ROM.\n"
                             "The device's system is erased first: the device must stay powered "
                             "until it has restarted.\n"
                             "Are you sure you want to do it?\n"
                             "To perform the upgrade, you must have a rom upgrade file (*.rmg)",
                             QMessageBox::Yes | QMessageBox::No, this);
        // No is the default, so that a careless Enter does not go on to the erase.
        question.setDefaultButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes)
            return;
        QFileDialog dialog(this, "Open", DialogStartFolder(TDialogFolder::Upgrade),
                           "ROM upgrade files (*.rmg)");
        dialog.setObjectName("UpgradeFileDialog");
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        RememberDialogFolder(TDialogFolder::Upgrade, dialog.selectedFiles().constFirst());
        const std::string romFile =
            QFile::encodeName(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath())
                .toStdString();
        // The file is checked and named before anything is sent: the erase comes first.
        QMessageBox lastQuestion(QMessageBox::Warning, "Message",
                                 QString::fromStdString(UpgradeQuestionFor(romFile)),
                                 QMessageBox::Yes | QMessageBox::No, this);
        lastQuestion.setObjectName("UpgradeLastQuestion");
        lastQuestion.setDefaultButton(QMessageBox::No);
        lastQuestion.setEscapeButton(QMessageBox::No);
        if (lastQuestion.exec() != QMessageBox::Yes)
            return;
        // Reached after two questions answered with Yes and a chosen file. If it throws, the
        // message that the upgrade has finished is skipped.
        files.Upgrade(romFile);
        QMessageBox::information(this, "Message", kUpgradeFinished);
    });
}

void TForm1::Log1Click()
{
    // The log may already be open behind other windows, where show alone changes nothing; it is
    // therefore also raised and activated.
    Form4->show();
    Form4->raise();
    Form4->activateWindow();
}

void TForm1::KeyboardInput1Click()
{
    // Not a command for RunCommand: the window stays open as long as the user types, and it shows
    // the errors of single keys itself.
    windows_->Keyboard.ShowFor(browser_->Files());
}

// ---- screen capture, About box, Easter egg ----------------------------------

void TForm1::ToolButton2Click()
{
    // Also started by the capture window's request for a new picture. The picture goes to a staged
    // file first and is shown only if the capture succeeded, so a failure leaves the capture
    // window as it was.
    RunCommand({.Wait = false}, [&] {
        // A failure is shown; a cancel is not.
        const QString fileName = QString::fromStdString(Staging().ScreenPicturePath());
        browser_->Files().CaptureScreen(fileName.toStdString());
        windows_->ScreenCapture.ShowScreen(fileName);
    });
}

void TForm1::About1Click()
{
    TForm3 box(this);
    box.exec();
}

void TForm1::ShowEasterEgg()
{
    windows_->EasterEgg.exec();
}
