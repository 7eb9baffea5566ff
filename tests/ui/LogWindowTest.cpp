// The log window: its title and keys, a transfer's progress folded into one
// updated line between the lines around it, and the last lines of a long run.

#include "ui/LogWindow.h"
#include "ui/ProgressDialog.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Feed the log window with plain lines and transfer reports and read the result back through
// Lines(). Progress reports replace one another in a single line until another kind of report or a
// plain line comes between them, and the number of lines kept is limited to kLogLines.
TEST(LogWindow, TitledAndClosedByEscOrCtrlW)
{
    TForm4 log;
    EXPECT_EQ(log.windowTitle(), "Log");
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W}) {
        log.show();
        log.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&log));
        QTest::keyClick(log.Memo1, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(log.isVisible()) << key.toCombined();
    }
}

TEST(LogWindow, ATransfersProgressIsOneUpdatedLine)
{
    TForm4 log;
    log.Append(QString("Opening Comm /dev/ttyUSB0"));
    log.Append(QString("Copying a.txt"));
    // Three reports leave one line, the last: done is 3, so 3/3 and 3 * 33 = 99%. Its line breaks
    // become single spaces.
    for (int done = 1; done <= 3; ++done)
        log.AppendReport(QString("%1/3 Kbytes\r\n(%2%)\r\n1 Kbyte/s").arg(done).arg(done * 33),
                         TReportKind::Progress);
    log.AppendReport("a.txt received at 1 Kbyte/s", TReportKind::Status);
    log.AppendReport("", TReportKind::Finished);
    log.Append(QString("Copying b.txt"));
    log.AppendReport("1/9 Kbytes", TReportKind::Progress);
    log.AppendReport("Error (Aborted by user)", TReportKind::Error);
    // The error ended the folded line, so this progress starts a new one and "1/9 Kbytes" stays.
    log.AppendReport("2/9 Kbytes", TReportKind::Progress);
    EXPECT_EQ(log.Lines(),
              (QStringList{"Opening Comm /dev/ttyUSB0", "Copying a.txt", "3/3 Kbytes (99%) 1 Kbyte/s",
                           "a.txt received at 1 Kbyte/s", "", "Copying b.txt", "1/9 Kbytes",
                           "Error (Aborted by user)", "2/9 Kbytes"}));
}

TEST(LogWindow, TheProgressDialogsReportsFoldInTheLog)
{
    TForm4 log;
    TForm6 progress(log);
    // The reports have to come while ShowProgress is running, and the Finished report is what ends
    // it with Ok.
    QTimer::singleShot(0, &progress, [&] {
        for (int done = 1; done <= 50; ++done)
            progress.ReportProgress(QString("%1/50 Kbytes").arg(done), TReportKind::Progress, done * 1024,
                                    50 * 1024, TProgressUnit::Bytes);
        progress.ReportProgress("", TReportKind::Finished, 0, 0, TProgressUnit::Bytes);
    });
    EXPECT_EQ(progress.ShowProgress("Copying x", true), TDialogResult::Ok);
    EXPECT_EQ(log.Lines(), (QStringList{"50/50 Kbytes", ""}));
}

TEST(LogWindow, KeepsTheLastLinesOfALongRun)
{
    TForm4 log;
    for (int i = 1; i <= TForm4::kLogLines + 50; ++i)
        log.Append(QString("line %1").arg(i));
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), TForm4::kLogLines);
    EXPECT_EQ(lines.front(), "line 51");
    EXPECT_EQ(lines.back(), QString("line %1").arg(TForm4::kLogLines + 50));
}
