#pragma once
// Clicks in a list of files as file managers take them: a second, slow click
// on the one selected row opens its name editor; a double click, a drag,
// several selected rows or a click with a modifier never do. (A click inside a
// multi-selection selects that row alone on release, as the view does by
// itself once it no longer edits on a click.)

#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QTimer>

class QAbstractItemView;

class TSlowClickRename : public QObject {
    Q_OBJECT
public:
    // Watches view's clicks; the view's own click and key triggers are
    // turned off, so that only these clicks and the Rename command edit.
    explicit TSlowClickRename(QAbstractItemView& view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The row's first cell when it is the only selected row, else invalid.
    QModelIndex SoleSelected() const;
    void Cancel();
    void EditIfStillSole();

    QAbstractItemView& view_;
    // Kept rather than asked of the view: the filter also hears the viewport
    // while the view is being destroyed, when it is no view any more.
    QObject* viewport_;
    QTimer delay_; // a double click may still come
    QPersistentModelIndex pressed_;
    QPoint pressedAt_;
};
