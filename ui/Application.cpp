#include "ui/Application.h"

#include "app/FileService.h"

#include "ui/Icons.h"

#include <QMessageBox>

QString ErrorDisplayText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QChar('.'))
        return message + '.';
    return message;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationDisplayName(kApplicationTitle);
    // The desktop entry the window belongs to, for the taskbar's icon and name.
    setDesktopFileName("com.orvane.Linkbench");
    setWindowIcon(QIcon::fromTheme("linkbench", AppIcon(TIconId::Plug)));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowError("Unknown error");
    }
    return true;
}

void TApplication::ShowException(const std::exception& error)
{
    // The user who cancelled knows; a batch names the file and what was done.
    if (dynamic_cast<const TCancelled*>(&error))
        return;
    if (const auto* batch = dynamic_cast<const TBatchError*>(&error)) {
        ShowError(QString::fromUtf8(batch->Summary()));
        return;
    }
    ShowError(QString::fromUtf8(error.what()));
}

void TApplication::ShowError(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, ErrorDisplayText(message), QMessageBox::Ok,
                    activeWindow());
    box.exec();
}
