#include "ui/Help.h"

#include <QCoreApplication>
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
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

void OpenHelp()
{
    QString path = HelpFilePath();
    if (path.isEmpty()) // as the shell would: asked for the file beside the program
        path = QDir(QCoreApplication::applicationDirPath()).filePath(kHelpFileName);
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
