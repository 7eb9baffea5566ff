#pragma once
// The message shown when no browser opens an address: what happened, the
// address itself (selectable), and a button that puts it on the clipboard,
// so the user can open it by other means.

#include <QString>

class QMessageBox;
class QPushButton;
class QWidget;

// text: what happened; address: the web address or file path, shown as it
// is; copyCaption: the copy button's caption with its key ("&Copy address").
// Runs the message modally; the copy button copies the address and closes it.
void ShowAddressToCopy(QWidget* parent, const QString& text, const QString& address,
                       const QString& copyCaption);

// The copy button of a message ShowAddressToCopy is showing, or null.
QPushButton* CopyButtonOf(QMessageBox& message);
