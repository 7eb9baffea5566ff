#pragma once
// What assistive technology reads of the file list's icon views: one item per
// row, named as the row shows it. Qt's own reading of a list view walks every
// column of the model, so each file would come with a hidden second item (its
// size) that the view never shows.

#include <QAccessibleWidget>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>

class TFileIconsAccessible : public QAccessibleWidget {
public:
    explicit TFileIconsAccessible(QListView* view);
    ~TFileIconsAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // The interface of the list views given objectName, for QAccessible::installFactory.
    static QAccessibleInterface* Factory(const QString& className, QObject* object);

private:
    QListView* View() const;
    mutable QHash<QPersistentModelIndex, QAccessible::Id> items_;
};
