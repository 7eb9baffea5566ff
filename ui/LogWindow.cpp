/*
 * Keeps a read-only, bounded text of messages. Append and AppendReport both write to Memo1 and
 * note in progressLineLast_ whether its last line is a progress line, which the next progress
 * report then overwrites. Text put into Memo1 by another way would leave that flag wrong.
 */
#include "ui/LogWindow.h"

#include "ui/Application.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

TForm4::TForm4(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("Form4");
    setWindowTitle("Log");
    setGeometry(8, 145, 329, 366);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setAccessibleName("Log");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The oldest lines go first, so a long run neither grows without limit
    // nor slows the window down.
    Memo1->setMaximumBlockCount(kLogLines);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);

    auto* close = new QAction("Close", this);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, Guarded([this] { this->close(); }));
    addAction(close);
}

void TForm4::Append(const QString& text)
{
    QString lines = text;
    // CR LF goes first: otherwise its CR would turn into a line feed of its own and one break
    // would count as two.
    lines.replace("\r\n", "\n").replace('\r', '\n');
    Memo1->appendPlainText(lines);
    empty_ = false;
    progressLineLast_ = false;
}

void TForm4::Append(const std::string& utf8Text)
{
    Append(QString::fromUtf8(utf8Text));
}

void TForm4::AppendReport(const QString& text, TReportKind kind)
{
    if (kind != TReportKind::Progress) {
        Append(text);
        return;
    }
    QString line = text;
    line.replace("\r\n", "\n").replace('\r', '\n');
    // Empty parts are dropped, so "a", an empty line and "b" become "a b". The report must stay
    // one block, as only the last block is replaced.
    line = line.split('\n', Qt::SkipEmptyParts).join(' ');
    if (!progressLineLast_) {
        Memo1->appendPlainText(line);
    } else {
        QTextCursor cursor(Memo1->document()->lastBlock());
        // The anchor stays at the line's start, so insertText replaces the whole line.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(line);
    }
    empty_ = false;
    progressLineLast_ = true;
}

QStringList TForm4::Lines() const
{
    if (empty_)
        return {};
    return Memo1->toPlainText().split('\n');
}
