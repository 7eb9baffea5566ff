#include "ui/WindowPosSave.h"

#include "platform/Error.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

int ReadInteger(const QSettings& settings, const QString& name, int fallback)
{
    bool ok = false;
    const int value = settings.value(name).toString().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

bool ReadBoolean(const QSettings& settings, const QString& name, bool fallback)
{
    bool ok = false;
    const int value = settings.value(name).toString().trimmed().toInt(&ok);
    return ok ? value != 0 : fallback;
}

// A window's bounds made to fit the screen they are on (or the nearest one):
// a layout saved at another scale or on a screen that is gone would open
// partly out of sight.
QRect OnItsScreen(const QRect& bounds)
{
    QScreen* screen = QGuiApplication::screenAt(bounds.center());
    if (!screen)
        screen = QGuiApplication::screenAt(bounds.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return bounds;
    const QRect area = screen->availableGeometry();
    QRect fitted(bounds.topLeft(), bounds.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

void RestoreBounds(const QSettings& settings, QWidget& widget, const QString& prefix)
{
    const int width = ReadInteger(settings, prefix + "Width", widget.width());
    const int height = ReadInteger(settings, prefix + "Height", widget.height());
    const int top = ReadInteger(settings, prefix + "Top", widget.y());
    const int left = ReadInteger(settings, prefix + "Left", widget.x());
    QRect bounds(left, top, width, height);
    if (widget.isWindow())
        bounds = OnItsScreen(bounds);
    widget.move(bounds.topLeft());
    widget.resize(bounds.size());

    // A control's own visibility, whether or not its window shows yet.
    const bool shown = !widget.isHidden();
    const bool visible = ReadBoolean(settings, prefix + "Visible", shown);
    // A window that is not shown yet is shown by its program once it is ready;
    // showing it here would put it on the screen half made.
    if (visible != shown && !(visible && widget.isWindow()))
        widget.setVisible(visible);
}

void SaveBounds(QSettings& settings, const QWidget& widget, const QString& prefix)
{
    settings.setValue(prefix + "Top", QString::number(widget.y()));
    settings.setValue(prefix + "Left", QString::number(widget.x()));
    settings.setValue(prefix + "Width", QString::number(widget.width()));
    settings.setValue(prefix + "Height", QString::number(widget.height()));
    settings.setValue(prefix + "Visible", widget.isHidden() ? "0" : "1");
}

// The listed controls of form, depth first in their order.
QList<QWidget*> ListedControls(QWidget& form, const QStringList& names)
{
    QList<QWidget*> found;
    for (QWidget* control : form.findChildren<QWidget*>(Qt::FindChildrenRecursively))
        if (!control->isWindow() && !control->objectName().isEmpty() && names.contains(control->objectName()))
            found.append(control);
    return found;
}

} // namespace

int FontHeight(const QWidget& widget)
{
    const QFont& font = widget.font();
    if (font.pixelSize() > 0)
        return -font.pixelSize();
    const double pointSize = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    return -static_cast<int>(std::lround(pointSize * widget.logicalDpiY() / 72.0));
}

void SetFontHeight(QWidget& widget, int height)
{
    if (height == 0)
        return;
    // Positive: the height of the whole character cell, taken here as the
    // character height, which is the nearest Qt offers.
    QFont font = widget.font();
    font.setPixelSize(std::abs(height));
    widget.setFont(font);
}

TWindowPosSave::TWindowPosSave(QWidget& form) : form_(form)
{
}

void TWindowPosSave::RestorePositions(bool components, bool form)
{
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    settings.beginGroup(form_.objectName());
    if (form) {
        RestoreBounds(settings, form_, "");
        // Only a font that differs is set, so an unchanged window keeps
        // following the desktop's font.
        const QString family = settings.value("Font", form_.font().family()).toString();
        if (family != form_.font().family()) {
            QFont font = form_.font();
            font.setFamily(family);
            form_.setFont(font);
        }
        const int height = ReadInteger(settings, "FontSize", FontHeight(form_));
        if (height != FontHeight(form_))
            SetFontHeight(form_, height);
    }
    if (components)
        for (QWidget* control : ListedControls(form_, ImportantComponents))
            RestoreBounds(settings, *control, control->objectName());
}

void TWindowPosSave::SavePositions()
{
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    settings.beginGroup(form_.objectName());
    SaveBounds(settings, form_, "");
    settings.setValue("Font", form_.font().family());
    settings.setValue("FontSize", QString::number(FontHeight(form_)));
    for (QWidget* control : ListedControls(form_, ImportantComponents))
        SaveBounds(settings, *control, control->objectName());
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw TError("Unable to save the window layout in " + settings.fileName().toStdString());
}
