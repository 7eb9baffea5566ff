#pragma once
// The application object of LinkbenchPc: its title, and the standard error
// display. An exception that leaves an event handler ends up here, in one
// place, and is shown as a message box captioned with the application title.

#include <QApplication>
#include <QString>

#include <concepts>
#include <exception>
#include <functional>
#include <utility>

inline constexpr char kApplicationTitle[] = "Orvane Tessel Linkbench";

// The message as the error display shows it: a full stop is appended only when
// the last character sorts after "." (so "Error (...)" stays as it is).
QString ErrorDisplayText(const QString& message);

// The application object. Errors reach its display two ways: a handler
// connected through Guarded hands its error over where Qt called it (Qt's own
// frames are built without exception support, so an exception must not travel
// through them); notify is the net for the rest, such as an event override.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    // Delivers every event; an exception its handler lets out is shown by
    // ShowException and the event counts as handled.
    bool notify(QObject* receiver, QEvent* event) override;

    // The standard error display, also for the few places that catch an error
    // themselves so that work can go on (the main window's creation). A
    // cancel by the user shows nothing; a failure within a batch of files is
    // shown with the file and what was done before it.
    static void ShowException(const std::exception& error);
    static void ShowError(const QString& message);
};

// A slot that runs handler and hands any error it raises to the standard error
// display: connect(action, &QAction::triggered, this, Guarded(this, &TForm1::Copy1Click)).
template <typename Handler>
auto Guarded(Handler handler)
{
    return [handler =
                std::move(handler)](auto&&... args) requires std::invocable<const Handler&, decltype(args)...>
    {
        try {
            std::invoke(handler, std::forward<decltype(args)>(args)...);
        } catch (const std::exception& error) {
            TApplication::ShowException(error);
        } catch (...) {
            TApplication::ShowError("Unknown error");
        }
    };
}

template <typename Object, typename Result>
auto Guarded(Object* object, Result (Object::*handler)())
{
    return Guarded([object, handler] { (object->*handler)(); });
}
