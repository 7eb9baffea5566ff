#include "ui/ProgressDialog.h"

#include "ui/LogWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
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
    std::int64_t scale = 1;
    while (max / scale > limit || position / scale > limit || -position / scale > limit)
        scale *= 1024;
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
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1, 0, Qt::AlignHCenter);
    layout->addWidget(ProgressBar2);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm6::Timer1Timer);
    Timer1->start();
}

int TForm6::ShowProgress(const QString& caption, bool cancelVisible)
{
    setWindowTitle(caption);
    Label1->clear();
    ProgressBar2->setMaximum(1);
    ProgressBar2->setValue(0);
    BitBtn1->setVisible(cancelVisible);
    // Cancel, Esc and closing the window reject: 2; the finished report accepts: 1.
    return exec() == QDialog::Accepted ? 1 : 2;
}

void TForm6::ReportProgress(const QString& text, int kind, std::int64_t position, std::int64_t max, int)
{
    log_.Append(text);
    if (!isVisible())
        return;
    if (kind == 3) {
        accept();
    } else {
        Label1->setText(QString(text).replace("\r\n", "\n"));
        if (kind == 2)
            SetBar(*ProgressBar2, position, max);
    }
    emit Reported(kind);
}

void TForm6::Timer1Timer()
{
    update();
    if (isVisible() && WorkerRunning && !WorkerRunning())
        reject();
}
