#pragma once
// TForm6, the progress dialog a transfer or the ROM upgrade shows modally
// while its worker runs: the worker's latest text, a bar, and Cancel (also
// Esc and closing the window). Every report is also written to the log window;
// reports that arrive while the dialog is hidden go to the log only.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TForm4;

class TForm6 : public QDialog {
    Q_OBJECT
public:
    TForm6(TForm4& log, QWidget* parent = nullptr);

    // Sets the caption, empties the text, resets the bar, shows Cancel only if
    // asked, and runs the dialog modally: 1 when the worker reported that it
    // has finished (kind 3), 2 when the user cancelled.
    int ShowProgress(const QString& caption, bool cancelVisible);

    // One report (text, kind 0 error / 1 status / 2 progress / 3 finished,
    // position, max, extra); on the user-interface thread.
    void ReportProgress(const QString& text, int kind, std::int64_t position, std::int64_t max,
                        int extra);

    // Repaints the dialog, once a second while it shows; and closes it as
    // cancelled when no worker runs any more, since a worker that ended
    // without its finished report (the upgrade drops some failures silently)
    // would otherwise leave it open for good.
    void Timer1Timer();

    // Whether a worker still runs; unset: the dialog only closes itself on the
    // finished report.
    std::function<bool()> WorkerRunning;

    QLabel* Label1;
    QProgressBar* ProgressBar2;
    QPushButton* BitBtn1; // Cancel
    QTimer* Timer1;

signals:
    // After each report has been applied (for whoever watches the transfer).
    void Reported(int kind);

private:
    TForm4& log_;
};
