// The standard error display: an exception leaving an event handler is shown
// once, in a message box captioned with the application's title.

#include "platform/Error.h"
#include "ui/Application.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(ErrorDisplay, AppendsAFullStopOnlyAfterACharacterThatSortsAfterIt)
{
    const std::pair<QString, QString> cases[] = {
        {"Error (No device connected or device in upgrade mode)", "Error (No device connected or device in upgrade mode)"},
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

// Every message box shown while it lives: title, text and icon.
class TBoxWatcher : public QObject {
public:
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
                QTimer::singleShot(0, box, &QMessageBox::accept);
            }
        return false;
    }
};

TEST(ErrorDisplay, AnErrorLeavingAHandlerIsShownOnceAndTheWindowStaysUsable)
{
    QPushButton button("Connect");
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw TError(clicks == 1 ? "Error (No device connected or device in upgrade mode)" : "Bad name");
    });
    button.show();
    TBoxWatcher boxes;

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(boxes.Seen, QStringList{"Orvane Tessel Linkbench|Error (No device connected or device in upgrade mode)|error"});

    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(boxes.Seen.size(), 2);
    EXPECT_EQ(boxes.Seen.back(), "Orvane Tessel Linkbench|Bad name.|error");
}

} // namespace
