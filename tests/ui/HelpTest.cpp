// The Help command: the guide handed to the browser, and when no browser
// takes it, a message with the guide's path and a button that copies it.

#include "about/AddressToCopy.h"
#include "tests/about/ModalHelper.h"
#include "ui/Help.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The guide as the build puts it beside the test program.
QString GuideBesideTheProgram()
{
    return QFileInfo(QDir(QCoreApplication::applicationDirPath()).filePath(kHelpFileName))
        .canonicalFilePath();
}

} // namespace

TEST(Help, TheGuideGoesToTheBrowser)
{
    ASSERT_FALSE(GuideBesideTheProgram().isEmpty());
    EXPECT_EQ(HelpFilePath(), GuideBesideTheProgram());
    std::vector<QUrl> opened;
    OpenHelp(nullptr, [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(GuideBesideTheProgram())});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(Help, WithoutABrowserTheGuidesPathIsShownAndCopied)
{
    QApplication::clipboard()->setText("before");
    QString text, path, copyName;
    AnswerNextModal([&](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        path = box->informativeText();
        QPushButton* copy = CopyButtonOf(*box);
        ASSERT_NE(copy, nullptr);
        copyName = QAccessible::queryAccessibleInterface(copy)->text(QAccessible::Name);
        copy->click();
    });
    OpenHelp(nullptr, [](const QUrl&) { return false; });
    EXPECT_TRUE(text.contains("No browser")) << text.toStdString();
    EXPECT_EQ(path, GuideBesideTheProgram());
    EXPECT_EQ(copyName, "Copy path");
    EXPECT_EQ(QApplication::clipboard()->text(), GuideBesideTheProgram());
}
