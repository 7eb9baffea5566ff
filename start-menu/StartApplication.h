#pragma once
// LinkbenchStart's application object: a failure that escapes an event
// handler is shown in a message box, then the program ends with status 0.

#include <QApplication>

namespace StartMenu {

class TStartApplication : public QApplication {
public:
    TStartApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The message box for a failure of the menu.
void ShowFailure(const QString& message);

// Start-up: the menu window as the main window, then the message loop.
int RunStartMenu(int& argc, char** argv);

} // namespace StartMenu
