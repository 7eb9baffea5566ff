#include "ui/ProgressDialog.h"

#include "app/ReadableFigures.h"

#include "ui/Application.h"
#include "ui/LogWindow.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// The bar counts in int; larger totals are scaled down together.
void SetBar(QProgressBar& bar, std::int64_t position, std::int64_t max)
{
    constexpr std::int64_t limit = std::numeric_limits<int>::max();
    // One divisor for both keeps their ratio: 2,500,000,000 of 5,000,000,000 is over the int
    // limit, so scale becomes 1024 and the bar gets 2,441,406 of 4,882,812.
    std::int64_t scale = 1;
    while (max / scale > limit || position / scale > limit || -position / scale > limit)
        scale *= 1024;
    // A total of zero or less gives a maximum of 0, which Qt draws as a busy indicator.
    bar.setMaximum(static_cast<int>(std::max<std::int64_t>(max / scale, 0)));
    bar.setValue(static_cast<int>(position / scale));
}

} // namespace

TForm6::TForm6(TForm4& log, QWidget* parent) : QDialog(parent), log_(log)
{
    setObjectName("Form6");
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumSize(208, 110);

    JobLabel = new QLabel(this);
    JobLabel->setObjectName("JobLabel");
    JobLabel->setAlignment(Qt::AlignCenter);
    JobLabel->setTextFormat(Qt::PlainText);
    // Direction, "File N of M" and the batch's bytes, rate and time left,
    // which wraps rather than being cut at the dialog's width.
    JobLabel->setWordWrap(true);
    JobLabel->setFixedSize(240, JobLabel->fontMetrics().lineSpacing() * 4);
    JobLabel->hide();

    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setFixedSize(240, Label1->fontMetrics().lineSpacing() * 4);
    Label1->setTextFormat(Qt::PlainText);

    ProgressBar2 = new QProgressBar(this);
    ProgressBar2->setObjectName("ProgressBar2");
    ProgressBar2->setAccessibleName("Progress");
    ProgressBar2->setMinimum(0);
    ProgressBar2->setTextVisible(false);
    ProgressBar2->setFixedHeight(11);

    BitBtn1 = new QPushButton(tr("Cancel"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    BitBtn1->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, Guarded([this] { reject(); }));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(JobLabel, 0, Qt::AlignHCenter);
    layout->addWidget(Label1, 0, Qt::AlignHCenter);
    layout->addWidget(ProgressBar2);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, Guarded(this, &TForm6::Timer1Timer));
    Timer1->start();

    // The main window's Ctrl+Q cannot reach it while this dialog is up: here
    // it cancels what runs, as Esc does.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, Guarded([this] { CancelRunning(); }));
}

TDialogResult TForm6::ShowProgress(const QString& caption, bool cancelVisible)
{
    setWindowTitle(caption);
    Label1->clear();
    if (!job_)
        JobLabel->hide(); // until one file's bytes move
    ProgressBar2->setMaximum(1);
    ProgressBar2->setValue(0);
    ProgressBar2->setAccessibleDescription({});
    BitBtn1->setVisible(cancelVisible);
    model_.Begin();
    if (job_) {
        // One file's step in the dialog that stays up; a job cancelled
        // already does not run another.
        if (job_->Cancelled())
            return TDialogResult::Cancel;
        SetBar(*ProgressBar2, job_->Progress().Done(), job_->Progress().Total());
        QEventLoop step;
        step_ = &step;
        stepResult_ = TDialogResult::Cancel;
        step.exec();
        step_ = nullptr;
        return stepResult_;
    }
    // Cancel, Esc and closing the window reject; the finished report accepts.
    return exec() == QDialog::Accepted ? TDialogResult::Ok : TDialogResult::Cancel;
}

bool TForm6::CancelRunning()
{
    if (job_) {
        // A job cancelled already winds down its file in flight.
        if (job_->Cancelled())
            return true;
        if (isVisible())
            reject();
        else
            job_->Cancel();
        return true;
    }
    if (!isVisible() || !BitBtn1->isVisible())
        return false;
    reject();
    return true;
}

void TForm6::JobBegan(TTransferJob& job)
{
    job_ = &job;
    Label1->clear();
    ProgressBar2->setMaximum(1);
    ProgressBar2->setValue(0);
    ShowJob();
    JobLabel->show();
    show();
    raise();
    activateWindow();
}

void TForm6::JobFileStarted(TTransferJob&)
{
    ShowJob();
    // A job whose steps run no worker (deletes) turns the event loop here
    // alone: the dialog paints and its Cancel is heard between files.
    QCoreApplication::processEvents();
}

void TForm6::JobEnded(TTransferJob&)
{
    job_ = nullptr;
    JobLabel->hide();
    if (isVisible())
        QDialog::done(QDialog::Accepted);
}

void TForm6::ShowJob()
{
    const TBatchProgress& batch = job_->Progress();
    // Deletes move no bytes: their count is all there is to show.
    const bool deleting = batch.Direction() == TJobDirection::Delete;
    JobLabel->setText(QString::fromUtf8(std::string(DirectionText(batch.Direction())) + "\n" +
                                        batch.FileText() +
                                        (deleting ? std::string() : "\n" + batch.BytesText(GetTickCount()))));
    if (deleting)
        SetBar(*ProgressBar2, batch.FileNumber() > 0 ? static_cast<std::int64_t>(batch.FileNumber()) - 1 : 0,
               static_cast<std::int64_t>(batch.Files()));
    else
        SetBar(*ProgressBar2, batch.Done(), batch.Total());
    DescribeProgress();
}

void TForm6::ReportProgress(const QString& text, TReportKind kind, std::int64_t position, std::int64_t max,
                            TProgressUnit unit)
{
    log_.AppendReport(text, kind);
    if (!isVisible())
        return;
    model_.Apply(text.toStdString(), kind, position, max, unit, GetTickCount());
    if (kind == TReportKind::Finished) {
        accept();
    } else {
        Label1->setText(QString(text).replace("\r\n", "\n"));
        if (kind == TReportKind::Progress && job_) {
            if (unit == TProgressUnit::Bytes)
                job_->FileMoved(model_.Position(), model_.Max());
            ShowJob();
        } else if (kind == TReportKind::Progress) {
            SetBar(*ProgressBar2, model_.Position(), model_.Max());
            ShowFileFigures();
            DescribeProgress();
        }
    }
    emit Reported(static_cast<int>(kind));
}

void TForm6::ShowFileFigures()
{
    // One file reads as a batch does, with its time left.
    if (model_.Unit() != TProgressUnit::Bytes || model_.Phase() != TProgressPhase::Moving)
        return;
    const std::int64_t now = GetTickCount();
    JobLabel->setText(QString::fromStdString(
        TransferFiguresText(model_.Position(), model_.Max(), model_.Rate(now), model_.SecondsLeft(now))));
    JobLabel->show();
}

void TForm6::DescribeProgress()
{
    const std::int64_t now = GetTickCount();
    const int percent = job_ ? job_->Progress().Percent() : model_.Percent();
    const auto left = job_ ? job_->Progress().SecondsLeft(now) : model_.SecondsLeft(now);
    QString description = QString("%1% done").arg(percent);
    if (left)
        description += QString(", %1:%2 left").arg(*left / 60).arg(*left % 60, 2, 10, QChar('0'));
    if (job_)
        description = QString::fromUtf8(job_->Progress().FileText()) + ", " + description;
    ProgressBar2->setAccessibleDescription(description);
}

void TForm6::done(int result)
{
    if (result != QDialog::Accepted)
        model_.Cancel();
    if (job_) {
        // The finished report ends the file's step and keeps the dialog up;
        // a cancel cancels the job and ends its dialog.
        stepResult_ = result == QDialog::Accepted ? TDialogResult::Ok : TDialogResult::Cancel;
        if (step_)
            step_->quit();
        if (result == QDialog::Accepted)
            return;
        job_->Cancel();
    }
    QDialog::done(result);
}

void TForm6::Timer1Timer()
{
    update();
    // The rate and the time left move on between reports.
    if (job_ && isVisible())
        ShowJob();
    else if (isVisible() && JobLabel->isVisible())
        ShowFileFigures();
    // Between a job's files no worker runs, and none should.
    const bool waitingForWorker = job_ ? step_ != nullptr : isVisible();
    if (waitingForWorker && WorkerRunning && !WorkerRunning())
        reject();
}
