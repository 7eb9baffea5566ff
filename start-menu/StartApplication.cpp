/*
 * Runs the menu and shows an exception to the user as a message box. One raised while an event is
 * handled stops at notify; one from building the form stops in RunStartMenu, which falls back to
 * stderr when the application object could not be made.
 */
#include "start-menu/StartApplication.h"

#include "start-menu/Splash.h"

#include <QMessageBox>

#include <cstdio>
#include <exception>

namespace StartMenu {

TStartApplication::TStartApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("LinkbenchStart"));
    setApplicationDisplayName(QStringLiteral("Orvane Tessel Linkbench"));
    setQuitOnLastWindowClosed(true);
}

bool TStartApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        ShowFailure(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        ShowFailure(QStringLiteral("Unknown error"));
    }
    // Makes exec() in RunStartMenu return, so a single failure closes the menu.
    exit(0);
    return true;
}

void ShowFailure(const QString& message)
{
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), message);
}

int RunStartMenu(int& argc, char** argv)
{
    try {
        TStartApplication application(argc, argv);
        // A try of its own keeps the application alive while the box is shown.
        try {
            TForm1 form;
            form.show();
            application.exec();
        } catch (const std::exception& failure) {
            ShowFailure(QString::fromLocal8Bit(failure.what()));
        }
    } catch (const std::exception& failure) {
        // No application to show a box with.
        std::fprintf(stderr, "LinkbenchStart: %s\n", failure.what());
    }
    return 0;
}

} // namespace StartMenu
