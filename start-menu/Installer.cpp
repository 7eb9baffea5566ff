#include "start-menu/Installer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace StartMenu {

QString FindInstaller()
{
    // The medium is opened as the current folder, so its own installer comes
    // before any program of the same name on the search path.
    const QFileInfo local(QDir::current(), QString::fromLatin1(kInstallerName));
    if (local.isFile() && local.isExecutable())
        return local.absoluteFilePath();
    return QStandardPaths::findExecutable(QString::fromLatin1(kInstallerName));
}

bool StartInstaller(const QStringList& arguments)
{
    const QString installer = FindInstaller();
    if (installer.isEmpty())
        return false;
    // Detached: the menu neither waits for the installer nor ends it on Exit.
    return QProcess::startDetached(installer, arguments);
}

} // namespace StartMenu
