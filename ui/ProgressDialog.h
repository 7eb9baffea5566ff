#pragma once
// TForm6, the progress dialog a transfer or the ROM upgrade shows modally
// while its worker runs: the worker's latest text, a bar, and Cancel (also
// Esc and closing the window). Every report is also written to the log window;
// reports that arrive while the dialog is hidden go to the log only. What the
// reports add up to (position, percent, time left, outcome) is the progress
// model's; the dialog renders it.
//
// It is also the view of a job of several files (a TJobObserver): the dialog
// shows once for all of them, each ShowProgress is then one file's step in
// the dialog that stays up, and JobLabel adds which way the files go, "File N
// of M", the bytes of the batch, the rate and the time left, with the bar over
// the whole batch. A cancel cancels the job and ends its dialog at once.

#include "app/ProgressModel.h"
#include "app/TransferJob.h"
#include "link/Report.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TForm4;

class TForm6 : public QDialog, public TJobObserver {
    Q_OBJECT
public:
    TForm6(TForm4& log, QWidget* parent = nullptr);

    // Sets the caption, empties the text, resets the bar, shows Cancel only if
    // asked, and runs the dialog modally: Ok when the worker reported that it
    // has finished, Cancel when the user cancelled.
    TDialogResult ShowProgress(const QString& caption, bool cancelVisible);

    // One report, on the user-interface thread. The text shows as it comes
    // (the link writes its own figures into it); a progress report moves the bar.
    void ReportProgress(const QString& text, TReportKind kind, std::int64_t position, std::int64_t max,
                        TProgressUnit unit);

    // What the reports of the latest showing added up to.
    const TProgressModel& Model() const { return model_; }

    // The job it shows (see app/TransferJob.h).
    void JobBegan(TTransferJob& job) override;
    void JobFileStarted(TTransferJob& job) override;
    void JobEnded(TTransferJob& job) override;
    // Cancels what the dialog shows, as its Cancel button does; false when
    // nothing cancellable runs.
    bool CancelRunning();
    bool InJob() const { return job_ != nullptr; }
    bool JobCancelled() const { return job_ && job_->Cancelled(); }

    // Repaints the dialog, once a second while it shows; and closes it as
    // cancelled when no worker runs any more, since a worker that ended
    // without its finished report (the upgrade drops some failures silently)
    // would otherwise leave it open for good.
    void Timer1Timer();

    // Whether a worker still runs; unset: the dialog only closes itself on the
    // finished report.
    std::function<bool()> WorkerRunning;

    QLabel* JobLabel; // a job's direction, file and bytes; hidden outside a job
    QLabel* Label1;
    QProgressBar* ProgressBar2;
    QPushButton* BitBtn1; // Cancel
    QTimer* Timer1;

signals:
    // After each report has been applied (for whoever watches the transfer).
    void Reported(int kind);

private:
    void done(int result) override;
    // The bar's figures for assistive technology: percent and time left.
    // A single file's bytes, rate and time left above the sender's text.
    void ShowFileFigures();
    void DescribeProgress();
    void ShowJob();

    TForm4& log_;
    TProgressModel model_;
    TTransferJob* job_ = nullptr; // the job shown; null: none
    // A file's step within a job, while it runs; null between files.
    QEventLoop* step_ = nullptr;
    TDialogResult stepResult_ = TDialogResult::Cancel;
};
