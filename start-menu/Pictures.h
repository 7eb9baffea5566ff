#pragma once
// The menu's five pictures, drawn as SVG and rendered at their own sizes.

#include <QPixmap>

namespace StartMenu {

QPixmap DevicePicture();    // 604 x 444, the pale device behind the panel
QPixmap InstallPicture();   // 100 x 67
QPixmap UninstallPicture(); // 100 x 54
QPixmap ExitPicture();      // 100 x 54
QPixmap LogoPicture();      // 100 x 75, transparent around the mark

} // namespace StartMenu
