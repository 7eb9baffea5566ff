/*
 * Finds the installed guide and passes it to an opener; when either step fails, a dialog offers
 * the path to copy instead.
 */
#include "ui/Help.h"

#include "about/AddressToCopy.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString HelpFilePath()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate :
         {programDir.filePath(kHelpFileName),
          programDir.filePath(QString("../share/doc/linkbench/") + kHelpFileName)}) {
        // isFile passes over a folder of that name. The canonical path has no dots left: without
        // symbolic links, /usr/bin/../share/doc/linkbench becomes /usr/share/doc/linkbench.
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

void OpenHelp()
{
    OpenHelp(QApplication::activeWindow(), &QDesktopServices::openUrl);
}

void OpenHelp(QWidget* parent, const TUrlOpener& open)
{
    const QString path = HelpFilePath();
    if (path.isEmpty()) {
        // Where the program looks first, so the user knows where it belongs.
        ShowAddressToCopy(
            parent, "The guide is not installed. It belongs here:",
            QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(kHelpFileName)),
            "&Copy path");
        return;
    }
    // The opener reports failure by returning false, so the path is offered here too.
    if (!open(QUrl::fromLocalFile(path)))
        ShowAddressToCopy(parent, "No browser could be started to show the guide. Open it in one by hand:",
                          QDir::toNativeSeparators(path), "&Copy path");
}
