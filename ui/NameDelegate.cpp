#include "ui/NameDelegate.h"

#include "app/NameStem.h"

#include <QLineEdit>

namespace {

class TNameEditor : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        if (stemSelected_)
            return;
        stemSelected_ = true;
        const QByteArray name = text().toUtf8();
        // The stem ends at a dot, so its bytes are whole characters.
        const auto stem = static_cast<qsizetype>(
            NameStemLength(std::string_view(name.constData(), static_cast<std::size_t>(name.size()))));
        setSelection(0, static_cast<int>(QString::fromUtf8(name.left(stem)).size()));
    }

private:
    bool stemSelected_ = false;
};

} // namespace

QWidget* TNameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    if (index.column() != 0)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* editor = new TNameEditor(parent);
    editor->setFrame(editor->style()->styleHint(QStyle::SH_ItemView_DrawDelegateFrame, nullptr, editor));
    return editor;
}
