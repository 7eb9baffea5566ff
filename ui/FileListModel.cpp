/*
 * Shows a folder's entries as a flat table of name and size, and passes what the user does on as
 * signals instead of acting itself. The rows change through SetRows and SetName; an edited name
 * goes out as nameEdited and dropped files as filesDropped. Drags get their data from the callback
 * given to the constructor, and a flag bars drops on the list while that data lives.
 * TFileListOrder is the sorting proxy: it orders by natural name or by size, and sorts a drag's
 * rows into display order before the model sees them.
 */
#include "ui/FileListModel.h"

#include "app/FileUriList.h"
#include "app/NaturalOrder.h"
#include "app/ReadableFigures.h"
#include "ui/Application.h"
#include "ui/FileListMimeData.h"
#include "ui/Icons.h"

#include <QTimer>

#include <algorithm>
#include <set>

namespace {

QByteArray RawBytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The view points into bytes and is good only while that array lives unchanged.
std::string_view RawView(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

bool NamesFiles(const QMimeData& data)
{
    return data.hasFormat(kUriListMime) || data.hasFormat(kGnomeCopiedFilesMime);
}

} // namespace

TFileListModel::TFileListModel(std::vector<QIcon> kindIcons, TDragData dragData, QObject* parent)
    : QAbstractTableModel(parent), kindIcons_(std::move(kindIcons)), dragData_(std::move(dragData))
{
}

void TFileListModel::SetRows(std::vector<TDeviceEntry> rows)
{
    // A reset invalidates all persistent indexes, so a view's selection and current row do not
    // outlast it.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void TFileListModel::SetName(int row, const std::string& name)
{
    if (row < 0 || row >= rowCount())
        return;
    rows_[static_cast<std::size_t>(row)].Name = name;
    // Both cells are announced, since the name also decides the order under the size column where
    // sizes are equal.
    emit dataChanged(index(row, NameColumn), index(row, SizeColumn));
}

int TFileListModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so only the invalid parent has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TFileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TDeviceEntry& row = rows_[static_cast<std::size_t>(index.row())];
    const bool name = index.column() == NameColumn;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return name ? QString::fromUtf8(row.Name) : QString::number(row.Size);
    case Qt::ToolTipRole:
        // The whole name, where the column cuts it short; the size as people read it.
        return name ? QString::fromUtf8(row.Name) : QString::fromStdString(ReadableSize(row.Size));
    case Qt::DecorationRole:
        if (!name)
            return {};
        {
            // The kind's number is its picture's.
            const auto kind = static_cast<std::size_t>(row.Kind);
            // A kind with no icon of its own gets the document's. That one must be in the list
            // given to the constructor, as at throws for an index out of range.
            return kindIcons_.at(kind < kindIcons_.size() ? kind
                                                          : static_cast<std::size_t>(TIconId::Document));
        }
    case Qt::TextAlignmentRole:
        return name ? QVariant() : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case RawNameRole:
        return RawBytes(row.Name);
    case SizeRole:
        return QVariant::fromValue<qint64>(row.Size);
    default:
        return {};
    }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return section == NameColumn ? QString("Files") : QString("Size");
    if (role == Qt::InitialSortOrderRole)
        return Qt::AscendingOrder;
    return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const
{
    // The invalid index is the empty space around the rows, where files can be dropped too.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (index.column() == NameColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != NameColumn || index.row() >= rowCount())
        return false;
    const QString text = value.toString();
    // Compared as bytes, so closing the editor on an unchanged name asks for no rename.
    if (text.toUtf8() == RawBytes(Row(index.row()).Name))
        return false;
    // The row keeps its old name here; the new one shows only once the receiver calls SetName or
    // SetRows.
    emit nameEdited(index.row(), text);
    return true;
}

QStringList TFileListModel::mimeTypes() const
{
    return {kUriListMime, kGnomeCopiedFilesMime};
}

QMimeData* TFileListModel::mimeData(const QModelIndexList& indexes) const
{
    // Each row once, in the order given.
    std::set<int> rows;
    std::vector<TSelectedFile> files;
    // A view that selects whole rows passes one index per column: (4,0) and (4,1) are one file,
    // and the set lets only the first through.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && rows.insert(index.row()).second)
            files.push_back({Row(index.row()).Name, Row(index.row()).Size});
    if (files.empty())
        return nullptr;
    QMimeData* data = dragData_(files);
    if (!data)
        return nullptr;
    dragging_ = true;
    // The flag follows the data's lifetime, however the drag ends. With the model as context, the
    // connection goes when the model does.
    connect(data, &QObject::destroyed, this, Guarded([this] { dragging_ = false; }));
    return data;
}

// Action and position play no part, so a drop on a file is judged like one on the empty space.
bool TFileListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                     const QModelIndex&) const
{
    // The list takes no files of its own, nor a folder dragged out of the tree.
    return data && acceptsDrops_ && !dragging_ && !qobject_cast<const TFileListMimeData*>(data) &&
           NamesFiles(*data);
}

bool TFileListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent)
{
    // Checked again because a drop can arrive without the view having asked first.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    std::vector<std::string> paths;
    try {
        paths = DroppedFiles(*data);
    } catch (const std::exception& error) {
        // Shown once the drop has ended.
        const QString message = QString::fromUtf8(error.what());
        // A message box here would run its own event loop inside the drop and keep the drag's
        // source waiting. The text is copied, as the exception is gone by then.
        QTimer::singleShot(0, this, [message] { TApplication::ShowError(message); });
        return false;
    }
    if (paths.empty())
        return false;
    // Queued for the same reason: the receiver's work starts after the drop has returned. The
    // paths are captured by value because the drop's data may no longer exist. True therefore
    // means that the files were taken, not that anything was done with them.
    QMetaObject::invokeMethod(
        this, [this, paths] { emit filesDropped(paths); }, Qt::QueuedConnection);
    return true;
}

bool TFileListOrder::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QByteArray name = left.data(TFileListModel::RawNameRole).toByteArray();
    const QByteArray otherName = right.data(TFileListModel::RawNameRole).toByteArray();
    // Sizes compare as numbers, so 9 comes before 10, which as text would be the other way round.
    // Two files of 10 bytes fall through to their names.
    if (left.column() == TFileListModel::SizeColumn) {
        const qint64 size = left.data(TFileListModel::SizeRole).toLongLong();
        const qint64 otherSize = right.data(TFileListModel::SizeRole).toLongLong();
        if (size != otherSize)
            return size < otherSize;
    }
    return NaturalLess(RawView(name), RawView(otherName));
}

QMimeData* TFileListOrder::mimeData(const QModelIndexList& indexes) const
{
    // The files come in the order the list shows them.
    QModelIndexList shown = indexes;
    // These rows are still the proxy's, so they are display positions. The base class maps them to
    // the model's indexes in this order, and the model's mimeData keeps it.
    std::sort(shown.begin(), shown.end(),
              [](const QModelIndex& left, const QModelIndex& right) { return left.row() < right.row(); });
    return QSortFilterProxyModel::mimeData(shown);
}
