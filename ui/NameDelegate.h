#pragma once
// The editor of a name in the file list: when it first has the focus it
// selects the name without its extension (app/NameStem), so typing renames
// and keeps the kind.

#include <QStyledItemDelegate>

class TNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
};
