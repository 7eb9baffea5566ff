#pragma once
// The medium's installer as the menu starts it: "setup" beside the menu's own
// program first (the medium's folder, wherever the menu was started from),
// then in the current working directory, then on PATH.

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace StartMenu {

inline constexpr const char* kInstallerName = "setup";
inline constexpr const char* kUninstallArgument = "/uninst";

// Why the installer did not start, in words for the menu's user.
class TInstallerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The installer's full path, or an empty text when there is none to start.
// programFolder: the folder of the menu's own program.
QString FindInstaller(const QString& programFolder);

// Starts the installer found from programFolder with the arguments and
// returns at once; the installer outlives this process. Raises
// TInstallerError when there is none, or when it cannot be started.
void StartInstaller(const QString& programFolder, const QStringList& arguments);

} // namespace StartMenu
