#pragma once
// TForm7, "Keyboard input for Tessel": every character typed into it goes to
// the device as a key press (the file service's SendKey, key data 0), with a
// beep, and is also echoed in the window. Keys that make no character send
// nothing; "Erase" clears the echo without telling the device.
// The main window's Tools -> "&Keyboard input" calls ShowFor.

#include <QDialog>

class QMenuBar;
class QPlainTextEdit;
class TFileService;

class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    // Remembers the service (not owned) and shows the window modally.
    void ShowFor(TFileService& files);
    // Remembers the service only (ShowFor without the modal run).
    void SetService(TFileService* files) { files_ = files; }

    void Close1Click();
    void Erase1Click();

    QMenuBar* MainMenu1;
    QPlainTextEdit* Memo1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Beeps, then sends the character code with key data 0. Raises the
    // connection's error when no device is connected.
    void Memo1KeyPress(unsigned code);

    TFileService* files_ = nullptr;
};
