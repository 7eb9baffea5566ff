/*
 * Keeps the folders as nodes owned by their parent's child list, under an unseen top node whose
 * one child is the device's root. An index carries a raw pointer to its node: NodeOf reads it, and
 * IndexOf goes back by searching for the row. Folders fill on demand: fetchMore only emits
 * folderWanted, and the receiver is expected to answer with AddFolders, which marks the node
 * listed; Clear takes that back. Since each node is allocated on its own, appending siblings
 * leaves the pointers in existing indexes good.
 */
#include "ui/DeviceTreeModel.h"

#include "app/FileUriList.h"

#include <algorithm>

struct TDeviceTreeModel::TNode {
    std::string Name;
    TNode* Parent = nullptr;
    std::vector<std::unique_ptr<TNode>> Children;
    bool Listed = false;

    // Searches the parent's children, so it costs time in proportion to the siblings. The top node
    // has no parent and must not be asked; IndexOf answers for it beforehand.
    int Row() const
    {
        const auto& siblings = Parent->Children;
        const auto at =
            std::find_if(siblings.begin(), siblings.end(),
                         [this](const std::unique_ptr<TNode>& node) { return node.get() == this; });
        return static_cast<int>(at - siblings.begin());
    }
};

TDeviceTreeModel::TDeviceTreeModel(const QString& rootText, QIcon folderIcon, TDragData dragData,
                                   QObject* parent)
    : QAbstractItemModel(parent), top_(std::make_unique<TNode>()), rootText_(rootText),
      folderIcon_(std::move(folderIcon)), dragData_(std::move(dragData))
{
    auto root = std::make_unique<TNode>();
    root->Parent = top_.get();
    top_->Children.push_back(std::move(root));
    top_->Listed = true;
}

TDeviceTreeModel::~TDeviceTreeModel() = default;

TDeviceTreeModel::TNode* TDeviceTreeModel::NodeOf(const QModelIndex& index) const
{
    // Qt's invalid index stands for the top node, so callers need no special case for it.
    return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : top_.get();
}

QModelIndex TDeviceTreeModel::IndexOf(const TNode& node) const
{
    if (&node == top_.get())
        return {};
    return createIndex(node.Row(), 0, const_cast<TNode*>(&node));
}

QModelIndex TDeviceTreeModel::Root() const
{
    return index(0, 0);
}

std::string TDeviceTreeModel::PathOf(const QModelIndex& node) const
{
    if (!node.isValid())
        return {};
    const TNode* at = NodeOf(node);
    // The root's own name is empty; its path is fixed here and ends the recursion.
    if (at->Parent == top_.get())
        return "\\";
    const std::string above = PathOf(node.parent());
    // The root's path already ends in a backslash, so DOCS below it gives "\DOCS" with no second
    // one, while OLD below that gets one added: "\DOCS\OLD".
    return (above == "\\" ? above : above + "\\") + at->Name;
}

void TDeviceTreeModel::AddFolders(const QModelIndex& node, const std::vector<std::string>& names)
{
    TNode* at = NodeOf(node);
    std::vector<std::string> added;
    for (const std::string& name : names) {
        const bool shown =
            std::any_of(at->Children.begin(), at->Children.end(),
                        [&](const std::unique_ptr<TNode>& child) { return child->Name == name; });
        // A name is skipped if it has a node or came earlier in the same list: with A shown, the
        // names A, B, B add B once. Existing nodes and their subtrees stay as they are.
        if (!shown && std::find(added.begin(), added.end(), name) == added.end())
            added.push_back(name);
    }
    // Set before any signal goes out, so a view that asks hasChildren or canFetchMore in response
    // gets the new answer.
    at->Listed = true;
    if (added.empty()) {
        emit dataChanged(node, node); // no more folders to look for
        return;
    }
    const int first = static_cast<int>(at->Children.size());
    // Qt takes the last row as included: with three children and two new ones, rows 3 to 4 are
    // announced. The early return above keeps this range from being empty.
    beginInsertRows(node, first, first + static_cast<int>(added.size()) - 1);
    for (std::string& name : added) {
        auto child = std::make_unique<TNode>();
        child->Name = std::move(name);
        child->Parent = at;
        at->Children.push_back(std::move(child));
    }
    endInsertRows();
}

void TDeviceTreeModel::Clear(const QModelIndex& node)
{
    TNode* at = NodeOf(node);
    // Reset even when there are no children, so a folder once found empty can be asked for again.
    at->Listed = false;
    if (at->Children.empty())
        return;
    beginRemoveRows(node, 0, static_cast<int>(at->Children.size()) - 1);
    // Destroys the whole subtree. Plain indexes into it dangle from here on; persistent ones are
    // made invalid by the calls around this line.
    at->Children.clear();
    endRemoveRows();
}

bool TDeviceTreeModel::Listed(const QModelIndex& node) const
{
    return NodeOf(node)->Listed;
}

QModelIndex TDeviceTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const TNode* at = NodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(at->Children.size()))
        return {};
    return createIndex(row, 0, at->Children[static_cast<std::size_t>(row)].get());
}

QModelIndex TDeviceTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    // The root's parent is the top node, for which IndexOf gives the invalid index that Qt expects
    // of a top-level item.
    return IndexOf(*NodeOf(child)->Parent);
}

int TDeviceTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(NodeOf(parent)->Children.size());
}

int TDeviceTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TDeviceTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TNode* node = NodeOf(index);
    const bool root = node->Parent == top_.get();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return root ? rootText_ : QString::fromUtf8(node->Name);
    case Qt::DecorationRole:
        return folderIcon_;
    case RawNameRole:
        return QByteArray(node->Name.data(), static_cast<qsizetype>(node->Name.size()));
    default:
        return {};
    }
}

Qt::ItemFlags TDeviceTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The root cannot be dragged; mimeData refuses it as well.
    if (NodeOf(index)->Parent != top_.get())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

bool TDeviceTreeModel::hasChildren(const QModelIndex& parent) const
{
    const TNode* node = NodeOf(parent);
    return !node->Listed || !node->Children.empty();
}

bool TDeviceTreeModel::canFetchMore(const QModelIndex& parent) const
{
    return parent.isValid() && !NodeOf(parent)->Listed;
}

void TDeviceTreeModel::fetchMore(const QModelIndex& parent)
{
    // No rows are added here. Until AddFolders marks the node listed, a further call emits the
    // signal again.
    if (canFetchMore(parent))
        emit folderWanted(parent);
}

QVariant TDeviceTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Folders");
    return QAbstractItemModel::headerData(section, orientation, role);
}

QStringList TDeviceTreeModel::mimeTypes() const
{
    return {kUriListMime, kGnomeCopiedFilesMime};
}

QMimeData* TDeviceTreeModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty() || !indexes.first().isValid() || NodeOf(indexes.first())->Parent == top_.get())
        return nullptr;
    return dragData_(PathOf(indexes.first()));
}
