#include "ui/KeyboardWindow.h"

#include "app/FileService.h"
#include "app/KeyCode.h"
#include "ui/Application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// The character a key press makes, or -1 when it makes none (arrows,
// function keys) or more than one; raises TError for one the device has no
// key for.
int CharacterCode(const QKeyEvent& key)
{
    const QList<uint> characters = key.text().toUcs4();
    if (characters.size() == 1) {
        CheckKeyCode(characters[0]);
        return static_cast<int>(characters[0]);
    }
    if (!characters.isEmpty())
        return -1;
    // Keys whose character some platforms leave out of the event's text.
    switch (key.key()) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    default:
        return -1;
    }
}

} // namespace

TForm7::TForm7(QWidget* parent) : QDialog(parent)
{
    setObjectName("Form7");
    setWindowTitle("Keyboard input for Tessel");
    resize(382, 207);

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName("MainMenu1");
    QAction* close = MainMenu1->addAction("&Close");
    close->setObjectName("Close1");
    connect(close, &QAction::triggered, this, Guarded(this, &TForm7::Close1Click));
    QAction* erase = MainMenu1->addAction("&Erase");
    erase->setObjectName("Erase1");
    connect(erase, &QAction::triggered, this, Guarded(this, &TForm7::Erase1Click));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setAccessibleName("Keyboard input for Tessel");
    Memo1->setTabChangesFocus(false);
    Memo1->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(Memo1);
}

void TForm7::ShowFor(TFileService& files)
{
    files_ = &files;
    Memo1->setFocus();
    exec();
}

void TForm7::Close1Click()
{
    close();
}

void TForm7::Erase1Click()
{
    Memo1->clear();
}

bool TForm7::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        int code = -1;
        try {
            code = CharacterCode(key);
            if (code >= 0)
                Memo1KeyPress(static_cast<unsigned>(code));
        } catch (const std::exception& error) {
            // Shown here, not thrown on through Qt's frames; the character
            // is then not typed, as the device did not get it.
            TApplication::ShowException(error);
            return true;
        }
        // Esc is a key for the device here, not a way to close the window.
        if (code == 27)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm7::Memo1KeyPress(unsigned code)
{
    QApplication::beep();
    if (files_)
        files_->SendKey(code);
}
