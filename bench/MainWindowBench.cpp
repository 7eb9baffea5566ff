// Figures of the main window, on Qt's offscreen platform unless another is
// asked for:
//  - start-up to the visible window, with no device ("Auto" finds none and
//    the error is shown and answered at once) and with the simulated device
//    over a pseudo-terminal;
//  - filling the list and the tree from a listing of 2000 entries (1500
//    files, 500 directories), over TCP/IP since a serial answer holds at most
//    10000 bytes: from the kept listing (no device traffic), and a refresh
//    (F5) beside the wire time of the same listing alone.
// Each figure is the median of several runs.

#include "app/DeviceSession.h"
#include "link/XModemServer.h"
#include "platform/Utils.h"
#include "sim/DeviceSim.h"
#include "tests/support/MainWindow.h"
#include "ui/AddressDialog.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"

#include <QMessageBox>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kRuns = 7;

double Milliseconds(TClock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Answers every message box and the address dialog as soon as they show.
class TAnswerDialogs : public QObject {
public:
    TAnswerDialogs() { qApp->installEventFilter(this); }
    ~TAnswerDialogs() override { qApp->removeEventFilter(this); }
    QString Address;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(watched))
            QTimer::singleShot(0, box, &QDialog::accept);
        if (auto* address = qobject_cast<TForm9*>(watched)) {
            address->Edit1->setText(Address);
            QTimer::singleShot(0, address, &QDialog::accept);
        }
        return false;
    }
};

// A folder served as the device's file system.
class TDeviceFolder {
public:
    TDeviceFolder(int files, int directories)
    {
        for (int i = 0; i < files; ++i)
            SaveStringToFile(std::string(static_cast<std::size_t>(i % 97), 'x'),
                             Path() / ("file" + std::to_string(i) + ".txt"));
        for (int i = 0; i < directories; ++i)
            fs::create_directory(Path() / ("dir" + std::to_string(i)));
    }
    fs::path Path() const { return dir_.path().toStdString(); }
    TSimOptions Options() const
    {
        TSimOptions options;
        options.root = Path().string() + "/";
        return options;
    }

private:
    QTemporaryDir dir_;
};

void SetPorts(const std::string& ports)
{
    ::setenv("LINKBENCH_PORTS", ports.c_str(), 1);
    ::setenv("LINKBENCH_PORTS_ONLY", "1", 1);
}

// Milliseconds from the window's creation to its first showing on screen.
double StartUp()
{
    const auto start = TClock::now();
    const auto form = MakeMainWindow();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        std::fprintf(stderr, "the window was not shown\n");
    return Milliseconds(TClock::now() - start);
}

double Time(const std::function<void()>& run)
{
    const auto start = TClock::now();
    run();
    return Milliseconds(TClock::now() - start);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    TApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TAnswerDialogs answers;

    const TDeviceFolder small(15, 5);
    TDeviceSim serialSim(small.Options());
    const std::string pty = serialSim.StartPty();
    std::vector<double> noDevice, withDevice;
    for (int run = 0; run < kRuns; ++run) {
        SetPorts("");
        noDevice.push_back(StartUp());
        SetPorts(pty);
        withDevice.push_back(StartUp());
    }
    std::printf("start-up to the visible window, no device:             %8.1f ms\n", Median(noDevice));
    std::printf("start-up to the visible window, simulator over a pty:  %8.1f ms (20 entries listed)\n",
                Median(withDevice));

    const TDeviceFolder big(1500, 500);
    TDeviceSim tcpSim(big.Options());
    answers.Address = QString("127.0.0.1:%1").arg(tcpSim.StartTcp());
    SetPorts("");
    const auto form = MakeMainWindow();
    form->show();
    QTest::qWaitForWindowExposed(form.get());
    form->findChild<QComboBox*>("ComboBox1")->setCurrentText("TCP/IP");
    form->ComboBox1Change();
    auto* tree = form->findChild<QTreeView*>("TreeView1");
    const QAbstractItemModel* folders = tree->model();
    const QModelIndex rootNode = folders->index(0, 0);
    if (folders->rowCount(rootNode) == 0) {
        std::fprintf(stderr, "the listing over TCP/IP failed: %s\n",
                     form->findChild<QLabel*>("StatusText")->text().toUtf8().constData());
        return 1;
    }
    std::vector<double> kept, refresh, wire;
    for (int run = 0; run < kRuns; ++run) {
        // A refresh of the root rebuilds its nodes: take the new one.
        tree->setCurrentIndex(folders->index(0, 0, rootNode));
        kept.push_back(Time([&] { tree->setCurrentIndex(rootNode); }));
        refresh.push_back(Time([&] { form->Refresh1Click(); }));
        wire.push_back(Time([&] {
            std::vector<TDeviceEntry> entries;
            form->Session().Connection().ListDir("\\", entries);
        }));
    }
    std::printf("list and tree from the kept listing of %d entries:   %8.1f ms (no device traffic)\n",
                form->findChild<QTreeView*>("ListDetails")->model()->rowCount() + folders->rowCount(rootNode),
                Median(kept));
    std::printf(
        "refresh (F5) of those entries:                         %8.1f ms, of which the wire %.1f ms\n",
        Median(refresh), Median(wire));
    return 0;
}
