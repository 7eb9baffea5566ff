#pragma once
// The desktop program's host of the device link: the progress dialog (TForm6),
// the log window (TForm4), message boxes, processing pending events once, and the synchronise calls of the link's
// workers, served on the user-interface thread.
//
// A worker's synchronised call wakes the event loop (whichever loop runs: the
// main one, the progress dialog's, a message box's) and is served there; while
// the connection waits for a worker, TThread::WaitFor serves the queue itself,
// so a worker's last report never deadlocks the wait.

#include "app/DeviceNotice.h"
#include "link/Host.h"
#include "platform/Thread.h"

#include <QObject>
#include <QPointer>

class QWidget;
class TForm4;
class TForm6;

class TQtHost : public QObject, public THost {
    Q_OBJECT
public:
    // log: the log window every report is written to. window: the main window,
    // which the dialogs and message boxes are centred on (may be null).
    TQtHost(TForm4& log, QWidget* window = nullptr);
    ~TQtHost() override;

    TDialogResult ShowProgress(const std::string& caption, bool cancelVisible) override;
    void ReportProgress(const std::string& text, TReportKind kind, std::int64_t position, std::int64_t max,
                        TProgressUnit unit) override;
    void AppendLog(const std::string& line) override;
    // A device's notice as a message box, with the icon of its kind.
    void ShowMessage(TNoticeKind kind, const std::string& caption, const std::string& text);
    void ProcessMessages() override;
    void KeepPainting() override;
    TSyncQueue& SyncQueue() override { return sync_; }

    TForm6& ProgressDialog();
    TForm4& LogWindow() { return log_; }

private:
    void ServePending();

    TSyncQueue sync_;
    TForm4& log_;
    QWidget* window_;
    // Children of the main window when there is one, which may delete them first.
    QPointer<TForm6> progress_;
};
