/*
 * Runs a modal message box and acts on its result only after it has closed. The copy button
 * carries an object name by which the lookup function finds it while the box is still open.
 */
#include "about/AddressToCopy.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr char kCopyButtonName[] = "CopyAddress";

} // namespace

void ShowAddressToCopy(QWidget* parent, const QString& text, const QString& address,
                       const QString& copyCaption)
{
    QMessageBox message(QMessageBox::Information, QApplication::applicationDisplayName(), text,
                        QMessageBox::Close, parent);
    message.setInformativeText(address);
    // The address can be selected, and is read out with the text.
    message.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* copy = message.addButton(copyCaption, QMessageBox::ActionRole);
    copy->setObjectName(kCopyButtonName);
    message.setDefaultButton(copy);
    // Named explicitly, so Escape means Close and leaves the clipboard as it was.
    message.setEscapeButton(QMessageBox::Close);
    message.exec();
    // The box owns the button and still exists here, so the pointer comparison is valid after
    // exec() returns.
    if (message.clickedButton() == copy)
        QApplication::clipboard()->setText(address);
}

QPushButton* CopyButtonOf(QMessageBox& message)
{
    return message.findChild<QPushButton*>(kCopyButtonName);
}
