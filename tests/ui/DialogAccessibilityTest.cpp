// The link's dialogs and the keyboard and log windows as assistive technology
// sees them: every control has a name, every command a key.

#include "ui/AddressDialog.h"
#include "ui/KeyboardWindow.h"
#include "ui/LogWindow.h"
#include "ui/ProgressDialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The controls of window a user can reach or read, without a name.
QStringList Unnamed(QWidget& window)
{
    QStringList unnamed;
    for (QWidget* control : window.findChildren<QWidget*>()) {
        const bool reachable = control->focusPolicy() != Qt::NoFocus || qobject_cast<QProgressBar*>(control);
        if (!reachable || control->isHidden())
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << control->metaObject()->className() + QString(" ") + control->objectName();
    }
    return unnamed;
}

TEST(DialogAccessibility, EveryControlHasAName)
{
    TForm4 log;
    TForm6 progress(log);
    TForm7 keyboard;
    TForm9 address;
    for (QWidget* window : std::initializer_list<QWidget*>{&log, &progress, &keyboard, &address}) {
        window->show();
        EXPECT_EQ(Unnamed(*window).join(", ").toStdString(), "") << window->objectName().toStdString();
        EXPECT_FALSE(window->windowTitle().isEmpty() && window != &progress)
            << window->objectName().toStdString();
        window->hide();
    }
}

TEST(DialogAccessibility, EveryCommandHasAKey)
{
    TForm4 log;
    TForm6 progress(log);
    TForm9 address;
    // Esc cancels and Enter confirms in the dialogs; the progress dialog's
    // Cancel is its reject, which Esc triggers.
    EXPECT_TRUE(address.BitBtn2->isDefault() || address.BitBtn2->autoDefault());
    EXPECT_EQ(address.BitBtn1->text(), "Cancel");
    EXPECT_EQ(progress.BitBtn1->text(), "Cancel");

    // The keyboard window's menu items carry mnemonics (Alt+C, Alt+E).
    TForm7 keyboard;
    for (QAction* item : keyboard.MainMenu1->actions())
        EXPECT_TRUE(item->text().contains('&')) << item->text().toStdString();
}

// A label that shows a value is read out as that value: no accessible name
// stands in its place.
TEST(DialogAccessibility, TheProgressTextIsReadAsItStands)
{
    TForm4 log;
    TForm6 progress(log);
    QTimer::singleShot(0, &progress, [&] {
        progress.ReportProgress("3/9 Kbytes", TReportKind::Progress, 3, 9, TProgressUnit::Bytes);
        QAccessibleInterface* text = QAccessible::queryAccessibleInterface(progress.Label1);
        EXPECT_EQ(text->text(QAccessible::Name), "3/9 Kbytes");
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(progress.ProgressBar2);
        ASSERT_NE(bar->valueInterface(), nullptr);
        EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 3);
        progress.ReportProgress("", TReportKind::Finished, 0, 0, TProgressUnit::Bytes);
    });
    EXPECT_EQ(progress.ShowProgress("Copying x", true), TDialogResult::Ok);
}

} // namespace
