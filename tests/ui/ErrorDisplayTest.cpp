// The standard error display: an error leaving an event handler is shown
// once, in a message box captioned with the application's title, and the
// window stays usable.

#include "app/FileService.h"
#include "link/XModemServer.h"
#include "platform/Error.h"
#include "ui/Application.h"
#include "ui/KeyboardWindow.h"
#include "ui/LogWindow.h"
#include "ui/QtHost.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(ErrorDisplay, AppendsAFullStopOnlyAfterACharacterThatSortsAfterIt)
{
    // The last character decides by its code: '/' (0x2F) and '1' (0x31) come after '.' (0x2E) and
    // gain a stop, while ')' (0x29) and '!' (0x21) come before it and gain none. An empty message
    // has no last character and stays empty.
    const std::pair<QString, QString> cases[] = {
        {"Error (No device connected or device in upgrade mode)",
         "Error (No device connected or device in upgrade mode)"},
        {"Unable to open file", "Unable to open file."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"Port /dev/ttyS1", "Port /dev/ttyS1."},
        {"Folder a/", "Folder a/."},
        {"Fichier créé", "Fichier créé."},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(ErrorDisplayText(message), shown) << message.toStdString();
}

// Every message box shown while it lives, as "title|text|icon"; each is
// answered as soon as it shows.
class TBoxWatcher : public QObject {
public:
    // A filter on the application object sees the events of every object in this thread, so boxes
    // the tests hold no pointer to are caught too.
    TBoxWatcher() { qApp->installEventFilter(this); }
    ~TBoxWatcher() override { qApp->removeEventFilter(this); }
    QStringList Seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                Seen << box->windowTitle() + "|" + box->text() + "|" +
                            (box->icon() == QMessageBox::Critical ? "error" : "other");
                // Queued, because the box is only now being shown; the call runs once events are
                // processed again, which ends a modal box's wait. With the box as context, it is
                // dropped if the box is destroyed first.
                QTimer::singleShot(0, box, &QMessageBox::accept);
            }
        return false;
    }
};

constexpr char kNoDevice[] = "Error (No device connected or device in upgrade mode)";

TEST(ErrorDisplay, AnErrorFromAConnectedHandlerIsShownOnceAndTheWindowStaysUsable)
{
    QPushButton button("Connect");
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, Guarded([&] {
        ++clicks;
        // The two clicks throw different texts, so the second box cannot be mistaken for the first
        // shown again.
        throw TError(clicks == 1 ? kNoDevice : "Bad name");
    }));
    button.show();
    TBoxWatcher boxes;

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(boxes.Seen, QStringList{QString("Orvane Tessel Linkbench|") + kNoDevice + "|error"});

    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(boxes.Seen.size(), 2);
    EXPECT_EQ(boxes.Seen.back(), "Orvane Tessel Linkbench|Bad name.|error");
}

TEST(ErrorDisplay, AnErrorThatLeavesAnEventHandlerIsCaughtByTheApplication)
{
    TBoxWatcher boxes;
    QTimer timer;
    timer.setSingleShot(true);
    // Connected without Guarded, so the error leaves the slot and has to be caught further out.
    QObject::connect(&timer, &QTimer::timeout, [] { throw TError("Unable to open file"); });
    timer.start(0);
    while (boxes.Seen.isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // One more pass gives a second box for the same error the chance to show before the list is
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.Seen, QStringList{"Orvane Tessel Linkbench|Unable to open file.|error"});
}

TEST(ErrorDisplay, AKeyForADeviceThatIsNotConnectedShowsTheConnectionsError)
{
    TForm4 log;
    TQtHost host(log);
    TXModemServer server(host); // never opened
    TFileService files(server);
    TForm7 keyboard;
    keyboard.SetService(&files);
    keyboard.show();
    TBoxWatcher boxes;

    // The key reaches the unopened server through the file service; the failed key must also leave
    // no text in the memo.
    QTest::keyClicks(keyboard.Memo1, "a");
    EXPECT_EQ(boxes.Seen, QStringList{QString("Orvane Tessel Linkbench|") + kNoDevice + "|error"});
    EXPECT_TRUE(keyboard.isVisible());
    EXPECT_TRUE(keyboard.Memo1->toPlainText().isEmpty());
}

} // namespace
