/*
 * Presents a list view to assistive technology as a flat list with one child per row. Factory
 * makes the list's interface for a matching view. child makes a row's item on the first request,
 * registers it with Qt and keeps its id under a persistent index, so that later requests for the
 * row get the same interface back, even after the row has moved. The items read name, place and
 * state from the view at each call and hold nothing of their own but guarded references.
 */
#include "ui/FileIconsAccessible.h"

#include <QPointer>

namespace {

// One row of the view, as long as it is in the model.
class TFileIconItem : public QAccessibleInterface {
public:
    TFileIconItem(QListView* view, const QModelIndex& index) : view_(view), index_(index) { }

    // Either can lapse while a client still holds the item: the view may be destroyed, or the row
    // removed. The methods that read the row check this first.
    bool isValid() const override { return view_ && index_.isValid(); }
    // A row has no QObject behind it, so Qt cannot find its interface by object; that is why child
    // registers it and keeps the id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override { }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        const QString spoken = index_.data(Qt::AccessibleTextRole).toString();
        // The model's spoken text goes first; the shown name stands in when there is none.
        return spoken.isEmpty() ? index_.data(Qt::DisplayRole).toString() : spoken;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect shown = view_->visualRect(index_);
        // visualRect counts from the viewport's corner, not the view's, so the viewport must do
        // the mapping; the view's own would be off by its frame.
        return QRect(view_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid())
            return st;
        st.selectable = view_->selectionMode() != QAbstractItemView::NoSelection;
        st.multiSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection ||
                             view_->selectionMode() == QAbstractItemView::MultiSelection;
        st.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
        st.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index_);
        st.focusable = true;
        st.focused = view_->hasFocus() && view_->currentIndex() == index_;
        // A row scrolled wholly out of the viewport counts as invisible, just as in a hidden view;
        // one that is partly in sight does not.
        st.invisible =
            !view_->isVisible() || !view_->viewport()->rect().intersects(view_->visualRect(index_));
        st.offscreen = st.invisible;
        return st;
    }

private:
    QPointer<QListView> view_;
    QPersistentModelIndex index_;
};

} // namespace

TFileIconsAccessible::TFileIconsAccessible(QListView* view) : QAccessibleWidget(view, QAccessible::List)
{
}

TFileIconsAccessible::~TFileIconsAccessible()
{
    // Qt's registry owns the items; deleting by id frees each one and its registration together.
    for (QAccessible::Id id : std::as_const(items_))
        QAccessible::deleteAccessibleInterface(id);
}

QListView* TFileIconsAccessible::View() const
{
    return static_cast<QListView*>(widget());
}

int TFileIconsAccessible::childCount() const
{
    const QAbstractItemModel* model = View()->model();
    return model ? model->rowCount(View()->rootIndex()) : 0;
}

QAccessibleInterface* TFileIconsAccessible::child(int index) const
{
    // Without a model childCount is 0, so every index ends here and the model can be used
    // unchecked below.
    if (index < 0 || index >= childCount())
        return nullptr;
    // Rows that left the model take their items with them.
    for (auto it = items_.begin(); it != items_.end();) {
        if (it.key().isValid()) {
            ++it;
        } else {
            QAccessible::deleteAccessibleInterface(it.value());
            // erase returns the next entry, so the loop steps forward by hand only when it keeps
            // one.
            it = items_.erase(it);
        }
    }
    const QModelIndex row = View()->model()->index(index, View()->modelColumn(), View()->rootIndex());
    if (const auto known = items_.constFind(row); known != items_.constEnd())
        return QAccessible::accessibleInterface(known.value());
    QAccessibleInterface* item = new TFileIconItem(View(), row);
    // Registration hands the item over to Qt; from now on it must be deleted through its id, never
    // directly.
    items_.insert(row, QAccessible::registerAccessibleInterface(item));
    return item;
}

int TFileIconsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Finds only items that child has already made; any other interface gives -1.
    for (auto it = items_.constBegin(); it != items_.constEnd(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child && it.key().isValid())
            return it.key().row();
    }
    return -1;
}

QAccessibleInterface* TFileIconsAccessible::childAt(int x, int y) const
{
    const QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = View()->indexAt(at);
    // A point between the icons hits no row and gives no child.
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* TFileIconsAccessible::Factory(const QString& className, QObject* object)
{
    // Qt also tries the names of an object's base classes, so a subclass of QListView can match
    // too. The class name is what permits the cast below; a null result leaves the object to Qt's
    // other factories.
    if (className != QLatin1String("QListView") || !object ||
        object->objectName() != QLatin1String("ListIcons"))
        return nullptr;
    return new TFileIconsAccessible(static_cast<QListView*>(object));
}
