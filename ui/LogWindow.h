#pragma once
// TForm4, the log window: every text the transfers reported, one line each,
// for the whole run. Shown without making it modal (View -> Log).

#include <QStringList>
#include <QWidget>

class QPlainTextEdit;

class TForm4 : public QWidget {
    Q_OBJECT
public:
    // parent: the main window, which owns it; it is a window of its own.
    explicit TForm4(QWidget* parent = nullptr);

    // Appends text as a new line: an empty text adds an empty line, a text
    // with line breaks (CR LF, LF or CR) several lines.
    void Append(const QString& text);
    void Append(const std::string& utf8Text);

    QStringList Lines() const;

    QPlainTextEdit* Memo1;

private:
    bool empty_ = true; // an empty document still holds one (empty) line
};
