#pragma once
// The medium's installer as the menu starts it: "setup" in the current
// working directory first, then on PATH.

#include <QString>
#include <QStringList>

namespace StartMenu {

inline constexpr const char* kInstallerName = "setup";
inline constexpr const char* kUninstallArgument = "/uninst";

// The installer's full path, or an empty text when there is none to start.
QString FindInstaller();

// Starts the installer with the arguments and returns at once; the installer
// outlives this process. False when there is none or it cannot be started.
bool StartInstaller(const QStringList& arguments);

} // namespace StartMenu
