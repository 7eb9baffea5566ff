#include "start-menu/Installer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace StartMenu {
namespace {

QString InstallerIn(const QString& folder)
{
    const QFileInfo candidate(QDir(folder), QString::fromLatin1(kInstallerName));
    return candidate.isFile() && candidate.isExecutable() ? candidate.absoluteFilePath() : QString();
}

} // namespace

QString FindInstaller(const QString& programFolder)
{
    // The medium's own installer comes before any program of the same name:
    // beside the menu, then in the folder it was started from.
    for (const QString& folder : {programFolder, QDir::currentPath()})
        if (const QString installer = InstallerIn(folder); !installer.isEmpty())
            return installer;
    return QStandardPaths::findExecutable(QString::fromLatin1(kInstallerName));
}

void StartInstaller(const QString& programFolder, const QStringList& arguments)
{
    const QString installer = FindInstaller(programFolder);
    if (installer.isEmpty())
        throw TInstallerError(QStringLiteral("The installer \"%1\" was not found. It was looked for:\n"
                                             "beside this program: %2\n"
                                             "in the current folder: %3\n"
                                             "on the search path (PATH).")
                                  .arg(QString::fromLatin1(kInstallerName),
                                       QDir::toNativeSeparators(programFolder),
                                       QDir::toNativeSeparators(QDir::currentPath()))
                                  .toStdString());
    // Detached: the menu neither waits for the installer nor ends it on Exit.
    QProcess process;
    process.setProgram(installer);
    process.setArguments(arguments);
    if (!process.startDetached())
        throw TInstallerError(QStringLiteral("The installer %1 could not be started: %2.")
                                  .arg(QDir::toNativeSeparators(installer), process.errorString())
                                  .toStdString());
}

} // namespace StartMenu
