#pragma once
// The tree of the device's folders: one node for the device's root, and
// below each folder the folders of its listing, in the device's order. A
// folder's nodes come with its listing: the window lists a folder when it
// shows it, and a folder the user opens that was never listed is asked for
// with folderWanted (canFetchMore/fetchMore). A node holds the device's bytes
// of its name, never an entry; dragged out, a folder is fetched when the
// drop target asks for it.

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDeviceTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The device's own bytes of a node's name (the shown text may differ
    // where they are not valid UTF-8).
    static constexpr int RawNameRole = Qt::UserRole + 1;

    // The data of a drag of a device folder, which fetches it when the drop
    // target asks (the window's, which knows the staging).
    using TDragData = std::function<QMimeData*(const std::string& devicePath)>;

    // rootText: what the device's root is called in the tree.
    TDeviceTreeModel(const QString& rootText, QIcon folderIcon, TDragData dragData,
                     QObject* parent = nullptr);
    ~TDeviceTreeModel() override;

    // The device's root, "\".
    QModelIndex Root() const;
    // The device path of a node ("\" for the root, "\DOCS\OLD" below it);
    // empty for no node.
    std::string PathOf(const QModelIndex& node) const;
    // Adds under node the folders named that it has no node for yet, in their
    // order; node counts as listed from now on.
    void AddFolders(const QModelIndex& node, const std::vector<std::string>& names);
    // Removes the nodes below node, which counts as not listed again.
    void Clear(const QModelIndex& node);
    bool Listed(const QModelIndex& node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // "Folders": the tree's header is hidden, but read out.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A folder not listed yet may hold folders.
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    QStringList mimeTypes() const override;
    // The drag data of the first node given; none for the root, which is no
    // folder of its own.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

signals:
    // A folder the user opened that was never listed.
    void folderWanted(const QModelIndex& node);

private:
    struct TNode;
    TNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TNode& node) const;

    std::unique_ptr<TNode> top_; // above the root: the model's invisible parent
    QString rootText_;
    QIcon folderIcon_;
    TDragData dragData_;
};
