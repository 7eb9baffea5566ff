#pragma once
// TForm7, "Keyboard input for Tessel": every character typed into it goes to
// the device as a key press (the connection's SendKey, key data 0), with a
// beep, and is also echoed in the window. Keys that make no character send
// nothing; "Erase" clears the echo without telling the device.
// The main window's Tools -> "&Keyboard input" calls ShowFor.

#include <QDialog>

class QMenuBar;
class QPlainTextEdit;
class TXModemServer;

class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    // Remembers the connection (not owned) and shows the window modally.
    void ShowFor(TXModemServer& connection);
    // Remembers the connection only (ShowFor without the modal run).
    void SetConnection(TXModemServer* connection) { connection_ = connection; }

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

    TXModemServer* connection_ = nullptr;
};
