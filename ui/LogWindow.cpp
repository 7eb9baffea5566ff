#include "ui/LogWindow.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TForm4::TForm4(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("Form4");
    setWindowTitle("Form4");
    setGeometry(8, 145, 329, 366);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setAccessibleName("Log");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
}

void TForm4::Append(const QString& text)
{
    QString lines = text;
    lines.replace("\r\n", "\n").replace('\r', '\n');
    Memo1->appendPlainText(lines);
    empty_ = false;
}

void TForm4::Append(const std::string& utf8Text)
{
    Append(QString::fromUtf8(utf8Text));
}

QStringList TForm4::Lines() const
{
    if (empty_)
        return {};
    return Memo1->toPlainText().split('\n');
}
