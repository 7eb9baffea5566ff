// The keyboard window sends what is typed into it to the simulated device.

#include "app/FileService.h"
#include "link/XModemServer.h"
#include "sim/DeviceSim.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/ScratchFolder.h"
#include "ui/KeyboardWindow.h"
#include "ui/LogWindow.h"
#include "ui/QtHost.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Types into the keyboard window's memo and compares what a simulated serial device received, as
// pairs of a key code and a second number that is 0 throughout. Keys travel from Memo1 through the
// file service and the server to the simulator, while the memo keeps its own echo of the text. The
// tests check both ends, since some keys reach the device and leave no text. SetUp must connect
// the server before a key is sent. The members are declared in order of dependence, so the window
// goes before the service it was given.
class KeyboardWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim_.Connect(server_, TTransport::Serial);
        ASSERT_TRUE(server_.IsConnected());
    }
    // Waits up to 10 s for at least as many keys as expected, then compares the whole list, so a
    // wrong order or an extra key already received fails too.
    bool DeviceGot(const std::vector<TSimKey>& keys)
    {
        return sim_.WaitFor([&] { return sim_.Keys().size() >= keys.size(); }, 10000) && sim_.Keys() == keys;
    }
    QAction* MenuItem(const char* name) { return window_.MainMenu1->findChild<QAction*>(name); }

    TScratchFolder device_;
    TForm4 log_;
    TQtHost host_{log_};
    TSimulatedDevice sim_{device_ / ""};
    TXModemServer server_{host_};
    TFileService files_{server_};
    TForm7 window_;
};

TEST_F(KeyboardWindowTest, ATypedLetterReachesTheDeviceAsItsCodeWithKeyDataZero)
{
    // Queued before ShowFor, which returns only once the window is closed; the timer fires inside
    // that call, types and then closes it.
    QTimer::singleShot(0, [&] {
        QTest::keyClicks(window_.Memo1, "a");
        MenuItem("Close1")->trigger();
    });
    window_.ShowFor(files_);

    EXPECT_TRUE(DeviceGot({{97, 0}}));
    EXPECT_EQ(window_.Memo1->toPlainText(), "a");
    EXPECT_FALSE(window_.isVisible());
}

TEST_F(KeyboardWindowTest, BackspaceIsAKeyTooAndKeysWithoutACharacterSendNothing)
{
    window_.SetService(&files_);
    window_.show();
    QTest::keyClicks(window_.Memo1, "xy");
    QTest::keyClick(window_.Memo1, Qt::Key_Left);
    QTest::keyClick(window_.Memo1, Qt::Key_F5);
    QTest::keyClick(window_.Memo1, Qt::Key_End);
    QTest::keyClick(window_.Memo1, Qt::Key_Backspace);
    QTest::keyClick(window_.Memo1, Qt::Key_Escape);

    // Seven keys are pressed but four arrive: Left, F5 and End carry no character. Backspace goes
    // as 8 and also takes the "y" off the echo.
    EXPECT_TRUE(DeviceGot({{'x', 0}, {'y', 0}, {8, 0}, {27, 0}}));
    EXPECT_EQ(window_.Memo1->toPlainText(), "x");
    EXPECT_TRUE(window_.isVisible()); // Esc went to the device, not to the window

    // Erase clears the echo only.
    MenuItem("Erase1")->trigger();
    EXPECT_TRUE(window_.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(sim_.Keys().size(), 4u);
    window_.close();
}

TEST_F(KeyboardWindowTest, ACharacterBeyondOneByteGoesAsItsSixteenBitCode)
{
    window_.SetService(&files_);
    window_.show();
    // As a keyboard with these characters delivers them: a key Qt has no code for.
    for (const char* character : {"\xE2\x82\xAC", "\xC3\xA9"}) { // € é
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(character));
        QApplication::sendEvent(window_.Memo1, &press);
    }

    EXPECT_TRUE(DeviceGot({{0x20AC, 0}, {0xE9, 0}}));
    EXPECT_EQ(window_.Memo1->toPlainText(), QString::fromUtf8("\xE2\x82\xAC\xC3\xA9"));
    window_.close();
}

} // namespace
