#pragma once
// The file list's rows: the entries of the shown folder as values, one a row,
// in the device's order, with the columns "Files" and "Size". Dragged out,
// the rows' files are fetched when a drop target asks for them; files
// dropped onto the list, and a name the user edited, are announced as
// signals for the window to act on. The order the user sorts by is
// TFileListOrder's, a proxy over this model.

#include "app/PropertiesEstimate.h"
#include "link/DeviceEntry.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QSortFilterProxyModel>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { NameColumn = 0, SizeColumn = 1 };
    // The device's own bytes of a row's name (the shown text may differ where
    // they are not valid UTF-8) and its size as a number, in both columns.
    static constexpr int RawNameRole = Qt::UserRole + 1;
    static constexpr int SizeRole = Qt::UserRole + 2;

    // The data of a drag of files of the shown folder, which fetches them
    // when the drop target asks (the window's, which knows the staging).
    using TDragData = std::function<QMimeData*(const std::vector<TSelectedFile>&)>;

    // kindIcons: a picture for each Kind, made once (a listing may hold thousands).
    TFileListModel(std::vector<QIcon> kindIcons, TDragData dragData, QObject* parent = nullptr);

    // The shown folder's entries (files, and in legacy mode its directories
    // and special objects too), in the device's order.
    void SetRows(std::vector<TDeviceEntry> rows);
    const TDeviceEntry& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    // A row the device renamed keeps its new name until the folder is listed again.
    void SetName(int row, const std::string& name);
    // Whether files may be dropped now: the window takes them only while a
    // device is connected, no command runs and no drag of its own is on.
    void SetAcceptsDrops(bool accepts) { acceptsDrops_ = accepts; }
    // True while a drag of the list's own files lasts.
    bool Dragging() const { return dragging_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edited name is not stored: it is announced, and the row takes it once
    // the device has renamed the file.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    QStringList mimeTypes() const override;
    // The drag data of the rows given.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // Local files dropped onto the list, announced once the drop has ended so
    // the file manager is not kept waiting for the copies.
    void filesDropped(const std::vector<std::string>& localPaths);
    // The user gave a row a new name.
    void nameEdited(int row, const QString& newName);

private:
    std::vector<QIcon> kindIcons_;
    TDragData dragData_;
    std::vector<TDeviceEntry> rows_;
    bool acceptsDrops_ = false;
    mutable bool dragging_ = false;
};

// The list's order: the device's until the user sorts it, then names in the
// natural order of file managers (app/NaturalOrder) and sizes as numbers,
// equal sizes by name.
class TFileListOrder : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // The files of the rows given, in the order shown.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
