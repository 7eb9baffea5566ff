/*
 * Watches the viewport's mouse events and opens the name editor after a slow second click. A press
 * on the sole selected row arms pressed_, a release on that row starts the delay, and the timeout
 * edits if the row is still the only one selected. Other gestures disarm it through Cancel, and
 * the filter consumes no event, so the view goes on selecting and dragging as usual.
 */
#include "ui/SlowClickRename.h"

#include "ui/Application.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>

TSlowClickRename::TSlowClickRename(QAbstractItemView& view)
    : QObject(&view), view_(view), viewport_(view.viewport())
{
    view_.setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport_->installEventFilter(this);
    delay_.setSingleShot(true);
    // Waiting out the double click interval lets a second press still turn the click into a double
    // click.
    delay_.setInterval(QApplication::doubleClickInterval());
    connect(&delay_, &QTimer::timeout, this, Guarded(this, &TSlowClickRename::EditIfStillSole));
}

QModelIndex TSlowClickRename::SoleSelected() const
{
    const QItemSelectionModel* selection = view_.selectionModel();
    if (!selection)
        return {};
    const QModelIndexList rows = selection->selectedRows();
    if (rows.size() != 1)
        return {};
    // Column 0 holds the name to edit, whichever column was clicked.
    return rows.constFirst().siblingAtColumn(0);
}

void TSlowClickRename::Cancel()
{
    delay_.stop();
    pressed_ = QPersistentModelIndex();
}

void TSlowClickRename::EditIfStillSole()
{
    // The selection may have changed during the delay, so it is asked again. A removed row leaves
    // pressed_ invalid with row -1, which matches no valid row.
    const QModelIndex row = SoleSelected();
    if (row.isValid() && row.row() == pressed_.row() && view_.isEnabled())
        view_.edit(row);
    pressed_ = QPersistentModelIndex();
}

bool TSlowClickRename::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != viewport_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        const QModelIndex clicked = view_.indexAt(at);
        // The filter runs before the view handles the press, so this is still the earlier
        // selection. A first click on an unselected row therefore does not arm.
        const QModelIndex sole = SoleSelected();
        // Only a row that was already the one selected before this press.
        const bool second = mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier &&
                            clicked.isValid() && sole.isValid() && clicked.row() == sole.row() &&
                            !delay_.isActive();
        // Must follow the test above, which reads whether the delay is running; Cancel stops it.
        Cancel();
        if (second) {
            pressed_ = sole;
            pressedAt_ = at;
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (pressed_.isValid() && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance())
            Cancel(); // a drag, not a click
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Releasing over empty space gives row -1, which cannot equal an armed row.
        if (pressed_.isValid() && mouse->button() == Qt::LeftButton &&
            view_.indexAt(mouse->position().toPoint()).row() == pressed_.row())
            delay_.start();
        else
            Cancel();
        break;
    }
    // A double click arrives after its first release has started the delay, so the delay is
    // stopped here.
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::DragEnter:
        Cancel();
        break;
    default:
        break;
    }
    return false;
}
