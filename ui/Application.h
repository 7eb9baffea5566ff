#pragma once
// The application object of LinkbenchPc: its title, and the standard error
// display. An exception that leaves an event handler ends up here, in one
// place, and is shown as a message box captioned with the application title.

#include <QApplication>
#include <QString>

#include <exception>

inline constexpr char kApplicationTitle[] = "Orvane Tessel Linkbench";

// The message as the error display shows it: a full stop is appended only when
// the last character sorts after "." (so "Error (...)" stays as it is).
QString ErrorDisplayText(const QString& message);

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    // Delivers every event; an exception its handler lets out is shown by
    // ShowException and the event counts as handled.
    bool notify(QObject* receiver, QEvent* event) override;

    // The standard error display, also for the few places that catch an error
    // themselves so that work can go on (the main window's creation).
    static void ShowException(const std::exception& error);
    static void ShowError(const QString& message);
};
