/*
 * Keeps one folder per kind of dialog in a static map, which lasts only as long as the process.
 */
#include "ui/DialogFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace {

QMap<TDialogFolder, QString>& LastFolders()
{
    static QMap<TDialogFolder, QString> folders;
    return folders;
}

} // namespace

QString DialogStartFolder(TDialogFolder kind)
{
    const QString last = LastFolders().value(kind);
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void RememberDialogFolder(TDialogFolder kind, const QString& chosen)
{
    const QFileInfo info(chosen);
    // Anything but an existing folder leaves its parent: /a/b.txt is kept as /a.
    LastFolders()[kind] = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}
