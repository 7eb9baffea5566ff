#pragma once
// TForm4, the log window "Log": the texts the transfers reported and the
// connection's messages, one line each, the last kLogLines of the run. A
// transfer's progress is one line, updated as it goes, so that connection
// attempts and failures stand out. Shown without making it modal
// (View -> Log); Esc and Ctrl+W close it.

#include "link/Report.h"

#include <QStringList>
#include <QWidget>

class QPlainTextEdit;

class TForm4 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLogLines = 10000;

    // parent: the main window, which owns it; it is a window of its own.
    explicit TForm4(QWidget* parent = nullptr);

    // Appends text as a new line: an empty text adds an empty line, a text
    // with line breaks (CR LF, LF or CR) several lines.
    void Append(const QString& text);
    void Append(const std::string& utf8Text);
    // One report of a transfer. A progress report is folded into one line
    // (its own lines joined) that replaces the line of the progress report
    // just before it; any other report appends as Append does.
    void AppendReport(const QString& text, TReportKind kind);

    QStringList Lines() const;

    QPlainTextEdit* Memo1;

private:
    bool empty_ = true;             // an empty document still holds one (empty) line
    bool progressLineLast_ = false; // the last line is a progress report's
};
