#include "start-menu/Pictures.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace StartMenu {
namespace {

// Renders the picture at exactly the size the menu shows it; a picture that
// cannot be read comes out transparent rather than stopping the menu.
QPixmap Render(const char* name, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/start-menu/pictures/%1.svg").arg(QLatin1String(name)));
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return QPixmap::fromImage(image);
}

} // namespace

QPixmap DevicePicture()
{
    return Render("device", {604, 444});
}
QPixmap InstallPicture()
{
    return Render("install", {100, 67});
}
QPixmap UninstallPicture()
{
    return Render("uninstall", {100, 54});
}
QPixmap ExitPicture()
{
    return Render("exit", {100, 54});
}
QPixmap LogoPicture()
{
    return Render("logo", {100, 75});
}

} // namespace StartMenu
