#pragma once
// TForm1, the main window: a file manager for the device. A toolbar with the
// connection's port and Reconnect, a tree of the device's directories, a list
// of the shown directory's files, a status bar with the connection's last
// message or the device's version, and the menus and keys of the file
// commands. It owns the one device connection for the whole run; what the
// commands decide and send lives in TBrowser and its file service, this is
// widgets and wiring. Every device command runs through RunCommand: one
// command at a time, the device's actions disabled meanwhile.

#include "app/Browser.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QModelIndexList>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractItemView;
class QAction;
class QComboBox;
class QLabel;
class QListView;
class QMenu;
class QMimeData;
class QModelIndex;
class QSocketNotifier;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class TAgentClient;
class TBlockedWindowClose;
class TDeviceTreeModel;
class TFileListModel;
class TFileListOrder;
class TForm2;
class TForm4;
class TForm5;
class TForm7;
class TForm8;
class TForm9;
class TPrivateStaging;
class TQtHost;
class TWindowPosSave;
class TDeviceSession;
struct TDeviceChanges;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window, the log window and the connection, and restores the
    // saved layout; FormCreate connects.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The windows the program created beside the main window, which its
    // commands show; all live as long as the main window.
    struct TWindows {
        TForm2& Properties;
        TForm5& ScreenCapture; // its "New Screen" runs ToolButton2Click
        TForm7& Keyboard;
        TForm8& EasterEgg;
        TForm9& Address;
    };
    // The rest of the start-up: takes the other windows, builds the port list
    // and connects with "Auto"; an error on the way is shown and the start
    // goes on.
    void FormCreate(const TWindows& windows);

    // The line had from the user's agent, shared with the user's other
    // programs, before FormCreate connects (the program and the tests decide
    // with UseAgent()). The window then hears whose work it waits for and
    // refreshes the shown folder when another program changed it, and
    // "Open in File Manager" keeps it connected: the mount is another client.
    void ShareLine(std::unique_ptr<TAgentClient> agent);

    TQtHost& Host() { return *host_; }
    TDeviceSession& Session() { return *session_; }
    TBrowser& Browser() { return *browser_; }

    // Connecting and browsing.
    void ComboBox1Change();
    void ToolButton4Click();
    void TreeView1Change(const QModelIndex& node);
    void Refresh1Click();
    // Go -> "&Up" (Alt+Up, Backspace): the tree's node above the shown one.
    void Up1Click();
    // Enter in the tree: shows the current node's folder (the arrows show it
    // already, unless a command ran while the cursor arrived).
    void ShowFolder1Click();
    // A click on a column's header, or View -> "Sort by ...": sorts the list
    // by that column, the same column again the other way round. The
    // device's order comes back with F5 or another folder.
    void SortList(int column);
    // The column the list is sorted by, -1 in the device's order.
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }
    // Enables the list, the tree and the device's actions as the connection
    // and a running command allow.
    void UpdateActions();
    // True while a device command runs.
    bool Busy() const { return busy_ > 0; }
    void ConnectionLog(const std::string& text);
    void View1Click();
    void Close1Click();
    void OpenInFileManager1Click();

    // File commands.
    void Copy1Click();
    void Pastel1Click();
    void DropFiles(const std::vector<std::string>& localPaths);
    // The tree's folder into staging and onto the clipboard, as one folder.
    void CopyFolder();
    // The selected files and folders (or, from the tree, its folder) into a
    // local folder the user picks; local files the user picks into the shown
    // folder.
    void SaveToFolder1Click();
    void SendFiles1Click();
    void Delete1Click();
    void DeleteSelected();
    void ListView1Edited(int row, const QString& newText);
    // Edit -> "Rena&me" (F2): the name editor of the one selected file.
    void Rename1Click();
    void Property1Click();
    void SelectAll1Click();
    void InvertSelection1Click();
    void Files1Click();
    void PopupMenu1Popup();
    // The list's popup menu at a point of view's viewport; Shift+F10 and the
    // Menu key open it at the current item.
    void ShowListPopup(QAbstractItemView* view, const QPoint& at);
    void PopupMenuKey1Click();
    void Healp1Click();
    void Kill();

    // Other windows.
    void ToolButton5Click(); // ROM upgrade
    void Log1Click();
    void KeyboardInput1Click();
    void ToolButton2Click(); // screen capture into "Bitmap.bmp", then shown
    void About1Click();
    void ShowEasterEgg(); // Ctrl+M in the file list

    // The data of a drag of the selected files out of the list, produced
    // when the drop target asks for it; the drag lasts as long as it lives.
    QMimeData* DragData();
    // The same for the tree's current folder; null for the root.
    QMimeData* FolderDragData();

    // The list's captions, and its selected files, in the order shown.
    QStringList ListCaptions() const;
    std::vector<TSelectedFile> SelectedFiles() const;
    bool RefreshPending() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TWait;
    class TBusy;

    QToolBar* ToolBar2;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QToolButton* ToolButton4;
    QToolButton* ToolButton2; // screen capture
    QTreeView* TreeView1;
    TDeviceTreeModel* Folders; // the tree's nodes
    QSplitter* Splitter1;
    QStackedWidget* ListView1; // the list in its view styles:
    QTreeView* ListDetails;    // "&Details" (columns "Files" and "Size")
    QListView* ListIcons;      // "S&mall Icons", "&List", "Lar&ge Icons"
    TFileListModel* ListItems; // one row an entry, in the device's order
    TFileListOrder* ListOrder; // the rows as the views show them
    QStatusBar* StatusBar2;
    QLabel* StatusText; // panel 0
    QLabel* Panel1;     // the wait panel
    QTimer* Timer1;     // the deferred refresh
    TForm4* Form4;      // the log window

    QMenu *Files1, *Edit1, *View1, *Go1, *Tools1, *Help1, *PopupMenu1;
    QAction *Delete1, *Property1, *Rename1, *Reconnect1, *Close1, *OpenInFileManager1;
    QAction *Copy1, *Pastel1, *SelectAll1, *InvertSelection1;
    QAction *Toolbar1, *StatusBar1, *LargeIcons1, *SmallIcons1, *List1, *Details1, *Refresh1, *Log1;
    QAction *SortByName1, *SortBySize1;
    QAction *Up1, *ShowFolder1, *PopupMenuKey1; // the last two: keys of the tree and the list
    QAction *KeyboardInput1, *Upgradecalculator1, *Healp1;
    QAction *Screencapture1, *About1;
    QAction *Delete2, *Property2, *Rename2, *Copy2, *Pastel2, *Refresh2;
    QAction *SaveToFolder1, *SendFiles1, *SaveToFolder2, *SendFiles2;
    QMenu* TreePopupMenu;
    QAction *TreeCopy, *TreeSaveToFolder;
    QAction *ReconnectTool, *CaptureTool; // behind ToolButton4 and ToolButton2

    // How a device command runs: with the wait panel; only while a device is
    // connected (the list enabled); followed by the deferred refresh when it
    // succeeded.
    struct TCommandOptions {
        bool Wait = true;
        bool NeedsDevice = false;
        bool Refresh = false;
        // The list is read again however the command ended: done, cancelled
        // or failed partway (a delete of several files).
        bool RefreshAfterAny = false;
    };
    // Runs body as a device command: not while another runs, busy and with
    // the wait panel meanwhile. A cancel by the user ends it quietly; other
    // errors travel on to the caller's display.
    template <typename Body>
    void RunCommand(TCommandOptions options, Body&& body);
    void ShowRestingStatus();
    // The connection's state and where, never a version while nothing is connected.
    void ShowConnectionStatus();
    // A command that failed because the device went away: said in plain
    // words with the link's text, and a Reconnect button.
    void ShowLostDevice(const std::string& linkText);
    // A mounted folder no file manager opened: its path, Copy path, Unmount.
    void ShowMountedFolder(const std::string& mountPoint);
    // Says how far a batch came that the user cancelled.
    void ShowCancelledBatch(const std::string& summary);

    void CreateActions();
    void CreateMenus();
    void CreateControls();
    // The second status panel: the list's items and the selection, with sizes.
    void CreateListSummary();
    void BuildPortList();
    void SetViewStyle(QAction* style);
    QAbstractItemView* CurrentListView() const;
    // Lists node's folder (kept, or from the device) into the list and its
    // new folders into the tree; part of a command that runs.
    void ShowNode(const QModelIndex& node);
    void ShowListing(const QModelIndex& node, const TListingView& listing);
    // A folder opened in the tree that was never listed: its folders, from
    // the device or kept, as a command.
    void ListFolders(const QModelIndex& node);
    void AddFolders(const QModelIndex& node, const TListingView& listing);
    // Forgets a node's listing and removes the nodes below it.
    void ForgetFolder(const QModelIndex& node);
    // The selected rows of the list, in the order shown.
    QModelIndexList SelectedRows() const;
    void StartDeferredRefresh();
    // The deferred refresh after a command: like F5, but the list stays in
    // the order the user sorted it.
    void DeferredRefresh();
    // Whether a name's editor is open in the list.
    bool EditingName() const;
    void ApplyListSort(int column, Qt::SortOrder order);
    // The list's selected rows, its current row (by the device's names) and
    // whether it had the focus, kept across a refresh.
    struct TListPlace {
        QList<QByteArray> Selected;
        QByteArray Current;
        bool Focused = false;
    };
    TListPlace ListPlace() const;
    void RestoreListPlace(const TListPlace& place);
    void ProcessPaintsOnce();
    // Shared line: takes in what the agent said unasked, between commands
    // (a command's own waits read its socket), and watches its socket anew.
    void ServeAgent();
    void AgentSaid();
    // Takes in what the agent said, noting when it has ended.
    void ServeAgentEvents();
    void ReconnectAfterAgent(const std::string& said);
    // Another program changed folders: the window's view of them goes, and
    // the shown one is refreshed as after a command.
    void OthersChanged(const TDeviceChanges& changes);
    // The connection a port list's item asks for; "TCP/IP" asks the address.
    TConnectRequest RequestFor(const std::string& name);
    // Opens name for ComboBox1Change; raises why when no device can be used.
    void OpenConnection(const std::string& name);
    TPrivateStaging& Staging();
    // Where the copy of a device file a drag offers will be; empty when its
    // name cannot be a local one.
    std::string StagedPathFor(const std::string& deviceName);
    // The data of a drag out of the list or the tree: the staged copies'
    // paths from the start, the files fetched on the first request after the
    // drop.
    QMimeData* MakeDragData(const std::vector<TSelectedFile>& files);
    QMimeData* MakeFolderDragData(const std::string& devicePath);
    std::vector<std::string> FetchForDrag(const std::vector<TSelectedFile>& files);
    std::vector<std::string> FetchFolderForDrag(const std::string& devicePath);
    // Asks for a local folder, then copies the device files and folders there.
    void SaveToFolder(const std::vector<std::string>& devicePaths);
    // The device path of the tree's current folder; empty when none is.
    std::string TreeFolderPath() const;

    std::unique_ptr<TQtHost> host_;
    std::unique_ptr<TAgentClient> agent_; // null: the line is the window's own
    QSocketNotifier* agentEvents_ = nullptr;
    bool closing_ = false;    // closed while a command waits: the wait ends
    bool agentEnded_ = false; // since the last command: a failure is its end's
    std::unique_ptr<TDeviceSession> session_;
    std::unique_ptr<TBrowser> browser_;
    std::unique_ptr<TWindowPosSave> windowPosSave_;
    std::unique_ptr<TBlockedWindowClose> blockedClose_;
    std::unique_ptr<TPrivateStaging> staging_;
    std::optional<TWindows> windows_; // from FormCreate on
    int busy_ = 0;                    // device operations running; commands wait for them
    int waiting_ = 0;                 // nested uses of the wait panel
    int sortColumn_ = -1;             // the list's sort column; -1: the device's order
    std::string lastPlace_;           // where the device was last connected
    QString choiceBeforeMount_;       // the port choice a mount let go of
    QString statusShown_;             // the state the status bar shows, until a message replaces it
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};
