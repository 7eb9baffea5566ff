// Figures of a batch of 300 small files copied out of the device as one job,
// on Qt's offscreen platform unless another is asked for, over TCP/IP and
// over a pseudo-terminal:
//  - from Ctrl+C to the progress dialog on screen;
//  - how often the dialog was shown (one job: once);
//  - the window's frame time meanwhile: the gaps between the ticks of a 16 ms
//    timer on the user-interface thread (median, 95th percentile, largest);
//  - over the pseudo-terminal, where each file costs about half a second, the
//    batch is cancelled after 10 s: the time from Cancel to its end; and the
//    largest frame beside its goal, since the window paints through the
//    device's pauses (changes of folder, listings, the pauses after a file).

#include "sim/DeviceSim.h"
#include "tests/support/MainWindow.h"
#include "platform/Utils.h"
#include "ui/AddressDialog.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"
#include "ui/ProgressDialog.h"
#include "ui/QtHost.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kFiles = 300;
// No frame of the window longer than this during a serial batch.
constexpr double kLargestFrameGoalMs = 50;

double Milliseconds(TClock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

// Sorts its own copy, so the caller's order stays. The index is cut to a whole number and held to
// the last element: of 10 values, 0.5 picks index 5, and 1.0 would give 10 but picks 9, the
// largest.
double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
}

// Answers every message box and the address dialog as soon as they show, and
// notes when the progress dialog shows.
class TWatch : public QObject {
public:
    // A filter on the application object sees the events of every object in the main thread, so
    // dialogs created later need no registration. The application must therefore exist before a
    // TWatch and outlive it.
    TWatch() { qApp->installEventFilter(this); }
    ~TWatch() override { qApp->removeEventFilter(this); }
    QString Address;
    int ProgressShown = 0;
    std::optional<TClock::time_point> FirstShown;
    QStringList Messages;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            Messages << box->text();
            // The box is still in the middle of its Show event here. A zero timer puts the accept
            // off until the event loop runs again, so a modal box closes without a user.
            QTimer::singleShot(0, box, &QDialog::accept);
        }
        if (auto* address = qobject_cast<TForm9*>(watched)) {
            address->Edit1->setText(Address);
            QTimer::singleShot(0, address, &QDialog::accept);
        }
        if (qobject_cast<TForm6*>(watched)) {
            ++ProgressShown;
            // Later shows raise the count but leave the first time alone, as Run measures the
            // delay from it.
            if (!FirstShown)
                FirstShown = TClock::now();
        }
        // The event is only observed; returning true would keep it from the widget.
        return false;
    }
};

// Overwrites earlier values, so the second run's port replaces the first run's empty list.
void SetPorts(const std::string& ports)
{
    ::setenv("LINKBENCH_PORTS", ports.c_str(), 1);
    ::setenv("LINKBENCH_PORTS_ONLY", "1", 1);
}

void Run(const char* transport, TForm1& form, TWatch& watch, int cancelAfterMs, bool frameGoal)
{
    form.findChild<QTreeView*>("ListDetails")->selectAll();
    const int selected = static_cast<int>(form.SelectedFiles().size());
    std::vector<double> frames;
    TClock::time_point last = TClock::now();
    QTimer frame;
    frame.setInterval(16);
    QObject::connect(&frame, &QTimer::timeout, [&] {
        const TClock::time_point now = TClock::now();
        frames.push_back(Milliseconds(now - last));
        last = now;
    });
    std::optional<TClock::time_point> cancelled;
    QTimer cancel;
    cancel.setSingleShot(true);
    TForm6& dialog = form.Host().ProgressDialog();
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        cancelled = TClock::now();
        dialog.BitBtn1->click();
    });
    watch.ProgressShown = 0;
    watch.FirstShown.reset();
    watch.Messages.clear();
    const TClock::time_point start = TClock::now();
    frame.start();
    if (cancelAfterMs > 0)
        cancel.start(cancelAfterMs);
    last = TClock::now();
    form.Copy1Click();
    const TClock::time_point end = TClock::now();
    frame.stop();
    cancel.stop();

    std::printf("%s, %d files of up to 96 bytes:\n", transport, selected);
    if (watch.FirstShown)
        std::printf("  Ctrl+C to the progress dialog on screen:   %8.1f ms\n",
                    Milliseconds(*watch.FirstShown - start));
    std::printf("  progress dialog shown:                     %8d time(s)\n", watch.ProgressShown);
    std::printf("  frame time during the batch:               %8.1f ms median, %.1f ms 95th, %.1f ms largest "
                "(%zu frames)\n",
                Percentile(frames, 0.5), Percentile(frames, 0.95), Percentile(frames, 1.0), frames.size());
    if (frameGoal)
        std::printf("  largest frame:                             %8.1f ms (goal <= %.0f ms) %s\n",
                    Percentile(frames, 1.0), kLargestFrameGoalMs,
                    Percentile(frames, 1.0) <= kLargestFrameGoalMs ? "ok" : "MISSED");
    if (cancelled)
        std::printf("  Cancel to the batch's end:                 %8.1f ms; %s\n",
                    Milliseconds(end - *cancelled),
                    form.findChild<QLabel*>("StatusText")->text().toUtf8().constData());
    else
        std::printf("  the whole batch:                           %8.1f ms\n", Milliseconds(end - start));
    for (const QString& message : watch.Messages)
        std::printf("  message: %s\n", message.toUtf8().constData());
    watch.Messages.clear();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings, device, temp;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    ::setenv("TMPDIR", temp.path().toUtf8().constData(), 1);
    TApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TWatch watch;

    const fs::path root = device.path().toStdString();
    for (int i = 0; i < kFiles; ++i)
        SaveStringToFile(std::string(static_cast<std::size_t>(i % 97), 'x'),
                         root / ("file" + std::to_string(i) + ".txt"));
    TSimOptions options;
    options.root = root.string() + "/";

    {
        TDeviceSim sim(options);
        watch.Address = QString("127.0.0.1:%1").arg(sim.StartTcp());
        SetPorts("");
        const auto form = MakeMainWindow();
        form->show();
        QTest::qWaitForWindowExposed(form.get());
        form->findChild<QComboBox*>("ComboBox1")->setCurrentText("TCP/IP");
        form->ComboBox1Change();
        Run("TCP/IP", *form, watch, 0, false);
    }
    {
        TDeviceSim sim(options);
        SetPorts(sim.StartPty());
        const auto form = MakeMainWindow();
        form->show();
        QTest::qWaitForWindowExposed(form.get());
        Run("serial (pseudo-terminal)", *form, watch, 10000, true);
    }
    return 0;
}
