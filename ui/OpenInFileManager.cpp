/*
 * Runs linkbench as a child process to mount or unmount a device's folder, and hands the mounted
 * folder to the desktop. Opening tests first whether the folder is mounted; only if it is not does
 * it create the folder, find linkbench, give up the line and wait for the child. A child that
 * fails becomes a TError carrying what it wrote to standard error.
 */
#include "ui/OpenInFileManager.h"

#include "app/MountPlace.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

// A mounted folder lies on another device than its parent, so differing st_dev values mean
// mounted. If either stat fails, as for a folder not created yet, the answer is false. The path
// must not end in a slash: the parent of "/a/b/" is "/a/b", the same folder.
bool IsMounted(const std::string& folder)
{
    struct stat inside {
    }, parent{};
    return ::stat(folder.c_str(), &inside) == 0 &&
           ::stat(std::filesystem::path(folder).parent_path().c_str(), &parent) == 0 &&
           inside.st_dev != parent.st_dev;
}

// linkbench beside this program (installed, or in the build's own layout),
// else on PATH.
QString LinkbenchProgram()
{
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {here + "/linkbench", here + "/../cli/linkbench"})
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    // Empty when nothing is found, which both callers test for.
    return QStandardPaths::findExecutable("linkbench");
}

} // namespace

TFolderOpening OpenInFileManager(const std::string portName, const std::string address, bool legacy,
                                 const std::function<void()>& releaseLine)
{
    // Copies: releasing the line clears the connection's own name.
    if (portName.empty())
        throw TError("No device connected: connect first, then open it in the file manager");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // getenv gives null for an unset variable, and a std::string cannot be built from null.
    const std::string mountPoint = MountPointFor(runtime ? runtime : "", portName, address);
    TFolderOpening opening{mountPoint};
    if (!IsMounted(mountPoint)) {
        std::filesystem::create_directories(mountPoint);
        // Replaces the parent folder's mode with 0700, so other users cannot pass through it to
        // the mount.
        std::filesystem::permissions(std::filesystem::path(mountPoint).parent_path(),
                                     std::filesystem::perms::owner_all);
        // Looked up before the line is released, so a missing program leaves the connection as it
        // was.
        const QString program = LinkbenchProgram();
        if (program.isEmpty())
            throw TError("linkbench, which mounts the device, is not installed");
        releaseLine();
        QStringList args;
        for (const std::string& arg : MountArguments(portName, address, legacy, mountPoint))
            args << QString::fromStdString(arg);
        QProcess mount;
        // A program that cannot start also makes waitForFinished false; the message then ends
        // after the mount point.
        mount.start(program, args);
        // It returns once the folder is mounted and the device answered.
        if (!mount.waitForFinished(60000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0) {
            const QString said = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
            throw TError("Cannot mount the device on " + mountPoint +
                         (said.isEmpty() ? std::string() : ": " + said.toStdString()));
        }
        opening.MountedNow = true;
    }
    // A false result raises nothing: the folder stays mounted and the caller reads Shown.
    opening.Shown = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(mountPoint)));
    return opening;
}

void UnmountFolder(const std::string& mountPoint)
{
    const QString program = LinkbenchProgram();
    if (program.isEmpty())
        throw TError("linkbench, which unmounts the device, is not installed");
    QProcess umount;
    umount.start(program, {"umount", QString::fromStdString(mountPoint)});
    if (!umount.waitForFinished(30000) || umount.exitStatus() != QProcess::NormalExit ||
        umount.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(umount.readAllStandardError()).trimmed();
        throw TError("Cannot unmount " + mountPoint +
                     (said.isEmpty() ? std::string() : ": " + said.toStdString()));
    }
}
