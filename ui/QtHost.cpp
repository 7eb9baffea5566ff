#include "ui/QtHost.h"

#include "ui/LogWindow.h"
#include "ui/ProgressDialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>

TQtHost::TQtHost(TForm4& log, QWidget* window)
    : log_(log), window_(window), progress_(new TForm6(log, window))
{
    // Runs on the worker's thread: the call is queued to this object, so the
    // user-interface thread serves it from whatever event loop it is in.
    sync_.SetOnPosted(
        [this] { QMetaObject::invokeMethod(this, &TQtHost::ServePending, Qt::QueuedConnection); });
    progress_->WorkerRunning = [this] { return sync_.WorkersRunning() > 0; };
}

TQtHost::~TQtHost()
{
    sync_.SetOnPosted(nullptr);
    delete progress_;
}

void TQtHost::ServePending()
{
    sync_.ServePending();
}

TDialogResult TQtHost::ShowProgress(const std::string& caption, bool cancelVisible)
{
    return progress_->ShowProgress(QString::fromUtf8(caption), cancelVisible);
}

void TQtHost::ReportProgress(const std::string& text, TReportKind kind, std::int64_t position,
                             std::int64_t max, TProgressUnit unit)
{
    progress_->ReportProgress(QString::fromUtf8(text), kind, position, max, unit);
}

void TQtHost::AppendLog(const std::string& line)
{
    log_.Append(line);
}

void TQtHost::ShowMessage(TNoticeKind kind, const std::string& caption, const std::string& text)
{
    const auto icon = kind == TNoticeKind::Warning ? QMessageBox::Warning : QMessageBox::Information;
    QMessageBox box(icon, QString::fromUtf8(caption), QString::fromUtf8(text).replace("\r\n", "\n"),
                    QMessageBox::Ok, window_);
    box.exec();
}

TForm6& TQtHost::ProgressDialog()
{
    return *progress_;
}

// Queued worker calls are not user input, so this pass serves them too.
void TQtHost::KeepPainting()
{
    // The user's input waits until the connection is free again.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TQtHost::ProcessMessages()
{
    // Paints only: the user's input waits until the connection is open.
    KeepPainting();
}
